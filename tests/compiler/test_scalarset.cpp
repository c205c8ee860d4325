// The scalar-set description the compiler fills: for each scalar set its data variables and, per value,
// the processes, variables and clocks made while that value was the index.
#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "typecheck/loading.h"

namespace {

// Compiles small textual models and checks which variables, processes and clocks the compiler
// files under each scalar set and its values. Described runs the whole path in its constructor:
// load the text into the document, report document errors as test failures, compile with 0, and
// keep the document, compiler and system together. The elements hold processes and clocks as
// indices into the system, so helpers turn them into names before the tests compare them.
struct Described {
    ZOLT::Document document;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    explicit Described(const std::string& text) {
        EXPECT_TRUE(loadTextModelBuffer(text.c_str(), document, true));
        for (const auto& e : document.errors) ADD_FAILURE() << e.message;
        // The compiler is given a pointer to the document member. Members are destroyed in reverse
        // order, so document must stay declared before compiler to outlive it.
        compiler = std::make_unique<Compiler>(&document);
        system = compiler->compile(0);
    }
    const std::list<Scalarset>& scalarsets() const { return compiler->getScalarsetInfo().getScalarsets(); }
    // Names: variables by name, clocks by the clock's name, processes by the process's name.
    static std::vector<std::string> names(const std::vector<Variable*>& variables) {
        std::vector<std::string> out;
        for (const Variable* v : variables) out.push_back(v->name);
        return out;
    }
    std::vector<std::string> clocks(const std::vector<int32_t>& indices) const {
        std::vector<std::string> out;
        for (int32_t k : indices) out.push_back(system->clocks[static_cast<size_t>(k)]->name);
        return out;
    }
    std::vector<std::string> processes(const std::vector<int32_t>& indices) const {
        std::vector<std::string> out;
        for (int32_t k : indices) out.push_back(system->processes[static_cast<size_t>(k)]->name);
        return out;
    }
};

TEST(Scalarsets, ValuesOwnWhatWasMadeUnderThem) {
    Described d("typedef scalar[3] pid_t; pid_t id; int a[pid_t]; bool b[pid_t]; clock c[pid_t];\n"
                "int[0,1] m[pid_t][2];\n"
                "process P(const pid_t pid) { clock x; int v; pid_t mine; state A; init A; }\nsystem P;");
    ASSERT_EQ(d.scalarsets().size(), 1u);
    const Scalarset& s = d.scalarsets().front();
    EXPECT_EQ(s.size, 3);
    // Data variables are those whose own type is the scalar set. Arrays indexed by it and the
    // constant parameter pid are not among them.
    EXPECT_EQ(Described::names(s.data),
              (std::vector<std::string>{"id", "P(0).mine", "P(1).mine", "P(2).mine"}));
    ASSERT_EQ(s.elements.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const ScalarsetElement& e = s.elements[static_cast<size_t>(k)];
        const std::string i = std::to_string(k);
        const std::string p = "P(" + i + ")";
        EXPECT_EQ(e.value, k);
        EXPECT_EQ(d.processes(e.processes), std::vector<std::string>{p});
        // P(k).mine stands here and in s.data as well: it has the scalar type and was also made
        // while pid was k. The global id was made under no value, so it is missing here.
        EXPECT_EQ(Described::names(e.variables),
                  (std::vector<std::string>{"a[" + i + "]", "b[" + i + "]", "m[" + i + "][0]",
                                            "m[" + i + "][1]", p + ".v", p + ".mine"}));
        EXPECT_EQ(d.clocks(e.clocks), (std::vector<std::string>{"c[" + i + "]", p + ".x"}));
    }
    EXPECT_TRUE(d.compiler->hasScalarsets());
}

TEST(Scalarsets, WhichTypesShareAScalarset) {
    struct Case {
        const char* name;
        std::string model;
        std::vector<int64_t> sizes; // of the scalar sets, in order of first use
    };
    // In the parameter case Q1 and Q3 both give n + 1 = 2 and share one set, while Q2 gives 3,
    // hence sizes 2 and 3.
    const Case cases[] = {
        {"one type name for all uses", "typedef scalar[2] S; S s; S t; int a[S];", {2}},
        {"a type name of a type name is a scalar set of its own",
         "typedef scalar[2] S; typedef S T; S s; T t;",
         {2, 2}},
        {"two declarations of equal size are two scalar sets",
         "typedef scalar[2] S; typedef scalar[2] V; S s; V v;",
         {2, 2}},
        {"a template's scalar set whose size depends on a parameter has one per size",
         "process Q(const int[1,2] n) { typedef scalar[n + 1] L; L l; int w[L]; state A; init A; }\n"
         "Q1 = Q(1); Q2 = Q(2); Q3 = Q(1);\nsystem Q1, Q2, Q3;",
         {2, 3}},
        {"more values than the reduction takes are left out", "typedef scalar[70000] S; S s;", {}},
        {"no scalar set", "int[0,3] n; int a[4];", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.model;
        // Models without a system line get a process with one location, so that there is something
        // to instantiate.
        if (text.find("system") == std::string::npos) text += "\nprocess P() { state A; init A; }\nsystem P;";
        Described d(text);
        std::vector<int64_t> sizes;
        for (const Scalarset& s : d.scalarsets()) sizes.push_back(s.size);
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(d.compiler->hasScalarsets(), !c.sizes.empty());
    }
}

} // namespace
