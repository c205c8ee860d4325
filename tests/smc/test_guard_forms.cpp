// A guard that reads a clock, in every written form, in statistical runs: one process leaves A for B over an
// edge whose guard holds from x = 3 on, A with the exit rate 1 or without one. A form that is linear in the
// clock gets the window of x >= 3 (the same runs); one that cannot be solved for the delay is followed along
// time and, once it holds where time may pass, ends the query with its error instead of never firing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/smc/smc_fixture.h"

namespace {

using namespace smctest;

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

std::string leaveAt3(const std::string& guard, bool rate) {
    return "<nta><declaration>clock x; int n = 1; double f() { return x; "
           "}</declaration><template><name>T</name>"
           "<location id=\"a\"><name>A</name>" +
           std::string(rate ? "<label kind=\"exponentialrate\">1</label>" : "") +
           "</location><location id=\"b\"><name>B</name></location><init ref=\"a\"/><transition><source "
           "ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">" +
           escaped(guard) + "</label></transition></template><system>P = T(); system P;</system></nta>";
}

const char* const missingRate = "$Unspecified_delay_due_to_missing_invariant_and_exponential_rate";
const char* const generalGuard = "A general hybrid guard is enabled without urgent synchronisation";

TEST(GuardForms, ALinearFormIsTheBoundItStandsFor) {
    const char* const forms[] = {
        "x >= 3",
        "2 * x >= 6",
        "x + x >= 6",
        "x * 1 >= 3",
        "-x <= -3",
        "x + 0.25 >= 3.25",
        "x / 2 >= 1.5",
        "0.5 * x >= 1.5",
        "6 <= 2 * x",
        "!(2 * x < 6)",
        "3 * x - x >= 6",
        "-2 * x <= -6",
        "2 * x > 6",
        "x >= 3 && 2 * x >= 6",
        // Beside tests that read no clock, in conjunctions nested either way.
        "n == 1 && 2 * x >= 6",
        "x >= 1 && 2 * x >= 6 && x < 100",
        "(n == 1 && x + x >= 6) && n < 2",
    };
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        {
            Loaded model(leaveAt3(form, true));
            std::string error;
            // Time reaches 3 within 10: every run leaves A.
            const auto reached = model.check("Pr[<=10; 40](<> P.B)", 1, &error);
            EXPECT_EQ(error, "");
            EXPECT_EQ(reached->runCount, 40u);
            EXPECT_EQ(reached->successCount, 40u);
            // Not within 2.
            const auto early = model.check("Pr[<=2; 40](<> P.B)", 1, &error);
            EXPECT_EQ(error, "");
            EXPECT_EQ(early->runCount, 40u);
            EXPECT_EQ(early->successCount, 0u);
            // A is left at 3 plus an exponential draw of rate 1: the mean is 4 (less e^-7 for the bound).
            const auto left = model.check("E[<=10; 200](max: P.A * x)", 1, &error);
            EXPECT_EQ(error, "");
            ASSERT_EQ(left->samples.size(), 200u);
            for (const double d : left->samples) {
                EXPECT_GE(d, 3);
                EXPECT_LE(d, 10);
            }
            EXPECT_NEAR(left->estimate.estimate, 4 - std::exp(-7.0), 0.3);
            const auto simulated = model.check("simulate[<=10; 3]{x} : P.B", 1, &error);
            EXPECT_EQ(error, "");
            EXPECT_EQ(simulated->successCount, 3u);
        }
        {
            // Nothing bounds the delay once the guard can hold.
            Loaded model(leaveAt3(form, false));
            for (const char* query : {"Pr[<=10; 40](<> P.B)", "simulate[<=10; 3]{x}", "E[<=10; 5](max: x)"}) {
                std::string error;
                model.check(query, 1, &error);
                EXPECT_EQ(error, missingRate) << query;
            }
        }
    }
}

TEST(GuardForms, AGuardThatCannotBeSolvedIsFollowedAlongTime) {
    const char* const forms[] = {"x * x >= 9", "fabs(x) >= 3",           "pow(x, 2) >= 9",
                                 "f() >= 3",   "sqrt(x) * sqrt(x) >= 3", "x >= 1 && x * x >= 9"};
    for (const char* form : forms) {
        for (const bool rate : {true, false}) {
            SCOPED_TRACE(std::string(form) + (rate ? " with an exit rate" : " without one"));
            Loaded model(leaveAt3(form, rate));
            std::string error;
            // It holds from 3 on, where time may still pass: the runs that reach it end with the error.
            for (const char* query : {"Pr[<=10; 40](<> P.B)", "simulate[<=10; 3]{x}", "E[<=10; 5](max: x)"}) {
                model.check(query, 1, &error);
                EXPECT_EQ(error, generalGuard) << query;
            }
            // Before 3 it never holds: the runs end at their bound in A.
            const auto early = model.check("Pr[<=2; 40](<> P.B)", 1, &error);
            EXPECT_EQ(error, "");
            EXPECT_EQ(early->runCount, 40u);
            EXPECT_EQ(early->successCount, 0u);
        }
    }
}

} // namespace
