// Whole-model loading as newXMLSystem3 does it (read, type-check, feature-check) on generated XML models
// of growing size, against reading alone in the same run as the baseline.
#include <benchmark/benchmark.h>

#include <string>

#include "model/document.h"
#include "parser/documentbuilder.h"
#include "parser/xmlreader.h"
#include "typecheck/loading.h"

namespace {

// `templates` templates, each with an array, a function, a chain of locations and edges between them.
std::string generateModel(int templates) {
    // N sizes the shared array here and the local array of each template, so the declaration has
    // to come before them.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>clock x; "
                      "broadcast chan go; int total; const int N = 8; int shared[N];</declaration>\n";
    std::string system = "system ";
    for (int t = 0; t < templates; ++t) {
        const std::string name = "T" + std::to_string(t);
        xml += "<template><name>" + name +
               "</name><parameter>const int k</parameter><declaration>"
               "clock y; int[0,100] v; int a[N];\n"
               "int step(int i) { int s = 0; for (j : int[0,N-1]) { s += a[j] * i; } "
               "if (s &gt; 100) { s = 100; } a[i % N] = s; return s; }</declaration>\n";
        const int locations = 8;
        for (int l = 0; l < locations; ++l) {
            // The template name in the id keeps ids unique across the document: location 0 of T3
            // is T3_0.
            xml += "<location id=\"" + name + "_" + std::to_string(l) + "\"><name>L" + std::to_string(l) +
                   "</name><label kind=\"invariant\">y &lt;= " + std::to_string(10 + l) +
                   "</label></location>\n";
        }
        xml += "<init ref=\"" + name + "_0\"/>\n";
        // The edges close a ring: the one from location 7 leads to (7 + 1) % 8 = 0. Locations are
        // written in a loop of their own, so every id an edge refers to is declared before it.
        for (int l = 0; l < locations; ++l) {
            // The selected i runs from 0 to 3, so it stays inside the shared array of 8.
            // Comparison signs and ampersands are escaped because the labels are XML text.
            xml += "<transition><source ref=\"" + name + "_" + std::to_string(l) + "\"/><target ref=\"" +
                   name + "_" + std::to_string((l + 1) % locations) +
                   "\"/><label kind=\"select\">i : int[0,3]</label>"
                   "<label kind=\"guard\">y &gt;= 2 &amp;&amp; v &lt; 100 &amp;&amp; shared[i] == k</label>"
                   "<label kind=\"synchronisation\">go!</label>"
                   "<label kind=\"assignment\">v = step(i) % 100, shared[i] = k, total++, y = 0</label>"
                   "</transition>\n";
        }
        xml += "</template>\n";
        system += (t == 0 ? "" : ", ") + name;
    }
    xml += "<system>" + system + ";</system>\n</nta>\n";
    // Every template's parameter is bound through its own instance line.
    std::string instances;
    for (int t = 0; t < templates; ++t) {
        // The argument cycles through 0 to 7, so template 9 gives "P9 = T9(1);".
        instances +=
            "P" + std::to_string(t) + " = T" + std::to_string(t) + "(" + std::to_string(t % 8) + ");\n";
    }
    const std::string processes = system;
    std::string replaced = "system ";
    for (int t = 0; t < templates; ++t) replaced += (t == 0 ? "" : ", ") + ("P" + std::to_string(t));
    // Swaps the list of templates for the instance lines and a list of instances. For two
    // templates, "system T0, T1" becomes "P0 = T0(0);", "P1 = T1(1);" and "system P0, P1", while
    // the semicolon and closing tag after it stay. The search cannot stop at the opening tag,
    // where "system" is followed by a bracket and not by a space.
    xml.replace(xml.find(processes), processes.size(), instances + replaced);
    return xml;
}

// Parses the same text as loadAndCheck for the same argument, so the difference between the two is
// the cost of what loading does beyond reading.
void readOnly(benchmark::State& state) {
    const std::string xml = generateModel(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Each iteration needs an empty document, otherwise the declarations and errors of the
        // previous one would still be in it.
        ZOLT::Document document;
        {
            // The inner scope ends the builder's life before the errors are looked at and before
            // the document it refers to is destroyed.
            ZOLT::DocumentBuilder builder(document, {});
            benchmark::DoNotOptimize(parseXmlModelBuffer(xml.c_str(), &builder, true));
        }
        // A model with errors may have taken a different path through the code, so the run is
        // reported as failed with the first message and not as a time.
        if (!document.errors.empty()) state.SkipWithError(document.errors.front().message.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

void loadAndCheck(benchmark::State& state) {
    const std::string xml = generateModel(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ZOLT::Document document;
        benchmark::DoNotOptimize(loadXmlModelBuffer(xml.c_str(), document, true, {}));
        if (!document.errors.empty()) state.SkipWithError(document.errors.front().message.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

// One template with `transitions` transitions between two locations: every label's path counts its
// preceding siblings, which must not make reading quadratic in the template's width.
std::string wideTemplate(int transitions) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>int v;</declaration>\n"
                      "<template><name>P</name><location id=\"a\"/><location id=\"b\"/><init ref=\"a\"/>\n";
    // Every transition joins the same two locations and carries two labels, so 80,000 transitions
    // bring 160,000 labels under one parent.
    for (int t = 0; t < transitions; ++t)
        xml += "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">v &lt; 3</label>"
               "<label kind=\"assignment\">v = 1</label></transition>\n";
    return xml + "</template>\n<system>system P;</system>\n</nta>\n";
}

void readWideTemplate(benchmark::State& state) {
    const std::string xml = wideTemplate(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ZOLT::Document document;
        {
            ZOLT::DocumentBuilder builder(document, {});
            benchmark::DoNotOptimize(parseXmlModelBuffer(xml.c_str(), &builder, true));
        }
        if (!document.errors.empty()) state.SkipWithError(document.errors.front().message.c_str());
    }
    // One item is one transition. If reading is linear, the items per second stay about level
    // between 10,000 and 80,000 transitions.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A small model made `megabytes` MB long by one piece of text: a comment after <nta> (kind 0), or a comment
// within its declarations, which a CDATA section holds (1) or not (2). Loading time must grow
// linearly: the bytes per second stay the same from 1 MB to 64 MB.
std::string paddedModel(int megabytes, int kind) {
    // The shift multiplies by 1,048,576, after the cast so that it is done in size_t. The filler
    // is a plain letter, so it can end neither kind of comment and needs no escaping.
    const std::string pad(static_cast<size_t>(megabytes) << 20, 'x');
    std::string declarations = "clock x; int[0,5] i;";
    if (kind != 0) declarations += " /*" + pad + "*/";
    // Wraps the declarations after the filler was added, so that the long comment lies inside the
    // section. Kinds 1 and 2 differ in this wrapping alone.
    if (kind == 1) declarations = "<![CDATA[" + declarations + "]]>";
    // Only kind 0 puts the filler outside the declarations, as an XML comment; the declarations
    // then stay short. The rest of the model is the same for all kinds.
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>") + (kind == 0 ? "<!--" + pad + "-->" : "") +
           "<declaration>" + declarations +
           "</declaration><template><name>T</name><location id=\"a\"><name>A</name>"
           "<label kind=\"invariant\">x &lt;= 5</label></location><location id=\"b\"><name>B</name></location>"
           "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= "
           "3</label><label kind=\"assignment\">i = 3</label></transition></template><system>P = T(); system "
           "P;</system></nta>";
}

void loadPadded(benchmark::State& state) {
    const std::string xml = paddedModel(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        ZOLT::Document document;
        benchmark::DoNotOptimize(loadXmlModelBuffer(xml.c_str(), document, true, {}));
        if (!document.errors.empty()) state.SkipWithError(document.errors.front().message.c_str());
    }
    // Counts the filler too, so the rate can be compared across sizes and kinds.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

BENCHMARK(readOnly)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
// Runs all twelve pairs of size and kind, so a slowdown can be traced to one placement of the
// text.
BENCHMARK(loadPadded)
    ->ArgsProduct({{1, 8, 16, 64}, {0, 1, 2}})
    ->ArgNames({"MB", "kind"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(readWideTemplate)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(loadAndCheck)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
