// External function calls against the test library: one case per way of passing a value, the result
// forms, the write-back rules, and the errors of mapping, construction and call.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "model/document.h"
#include "runtime/variables.h"
#include "tests/vm/vm_fixture.h"
#include "vm/compile_error.h"
#include "vm/compiler_interface.h"
#include "vm/ffi.h"

using namespace vmtest;
using ZOLT::type_t;

namespace {

// Array bounds are constant expressions here.
struct ConstantCompiler : ProgramCompiler {
    int32_t spawnInstance(int32_t, const std::vector<int32_t>&, EvaluationContext&) override { return 0; }
    // Returns the node's own value, so it fits nodes made by createConstant, which is how arrayOf
    // builds both bounds.
    int32_t evaluateConstant(const ZOLT::expression_t& expression) override { return expression.getValue(); }
};

// Owns the dlopen handle. Function addresses and pointers to the library's variables that symbol
// returns stay valid only as long as this object lives, so the fixture keeps it for the whole
// test.
class Library {
public:
    // RTLD_NOW makes an unresolved function fail at opening instead of at the first call into the
    // library. RTLD_LOCAL keeps its names out of the global scope, so they are looked up through
    // the handle.
    Library() : handle(dlopen(KAVREL_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle != nullptr) dlclose(handle);
    }
    void* symbol(const char* name) const { return dlsym(handle, name); }
    // Reads a variable of the library by copy. T must be the type it has there, as in
    // seen<int>("kv_seen_int"), and the name must exist because the looked-up address is
    // dereferenced right away.
    template <typename T> T seen(const char* name) const { return *static_cast<T*>(symbol(name)); }
    void* handle;
};

// Each builder here stamps its node with a position of its own: {7, 8} for primitives, {9, 10} for
// references, {11, 12} for arrays, {13, 14} for records and {1, 2} for functions. The construction
// errors are checked against these, which tells which node of a nested type an error names.
type_t primitive(ZOLT::kind_t kind) {
    return type_t::createPrimitive(kind, {7, 8});
}
type_t ref(const type_t& type) {
    return type.createPrefix(ZOLT::REF, {9, 10});
}
// The range is inclusive, so the upper bound is size - 1: a size of 3 gives 0..2, from which
// FFIFunction has to derive 3 elements.
type_t arrayOf(const type_t& element, int32_t size) {
    const type_t index = type_t::createRange(primitive(ZOLT::INT), ZOLT::expression_t::createConstant(0),
                                             ZOLT::expression_t::createConstant(size - 1));
    return type_t::createArray(element, index, {11, 12});
}
type_t record(const std::vector<type_t>& fields) {
    std::vector<std::string> labels;
    for (size_t k = 0; k < fields.size(); ++k) labels.push_back("f" + std::to_string(k));
    return type_t::createRecord(fields, labels, {13, 14});
}
type_t function(const type_t& result, const std::vector<type_t>& parameters) {
    return type_t::createExternalFunction(result, parameters,
                                          std::vector<std::string>(parameters.size(), "p"), {1, 2});
}

// The usual order in a test is to add variables, make the functions, build a TestContext, set
// values, call, and then compare the state and the library's kv_seen variables. Variables are
// passed around as indices into m.system->variables.
class Ffi : public ::testing::Test {
protected:
    Ffi() { EXPECT_NE(library.handle, nullptr) << dlerror(); }

    // A function of the library with its parameter variables and, unless void, a "return" variable that
    // designates `storage`. The "return" and reference variables are constants here, so that functions
    // can be made after the state.
    std::unique_ptr<FFIFunction> make(const char* name, const type_t& type,
                                      const std::vector<int32_t>& parameters, int32_t storage = -1) {
        auto f = std::make_unique<FFIFunction>(type, library.symbol(name), compiler);
        // Entry i of parameters is the index of the variable behind descriptor i, so the list may
        // not be longer than the parameter list of type. For a reference parameter the index is
        // that of a constant made by refTo.
        for (size_t i = 0; i < parameters.size(); ++i)
            f->descriptors[i].variable = m.system->variables.at(parameters[i]).get();
        // The default -1 means no result variable, as for void functions. Otherwise the result
        // variable is a constant whose value is the index of the storage: for a storage at index 5
        // it holds 5. The index of the latest such constant stays in resultIndex.
        if (storage >= 0) {
            f->resultVariable = m.system->addConstantVariable(storage, false);
            resultIndex = f->resultVariable->number;
        }
        return f;
    }
    // A reference is represented by a variable holding the index of its target, so for x at index
    // 0 this adds a constant with value 0 and returns the constant's own index.
    int32_t refTo(int32_t index) { return m.addConstant(index); }

    void call(FFIFunction& f, TestContext& ctx) { f.call(ctx, *m.system, positionOf(3)); }

    // Returns the message, or an empty string when the call succeeds, in which case *position
    // stays untouched. Other exception types pass through and fail the test.
    std::string callError(FFIFunction& f, TestContext& ctx, ZOLT::position_t* position = nullptr) {
        try {
            call(f, ctx);
        } catch (const CompileError& e) {
            if (position != nullptr) *position = e.position;
            return e.what();
        }
        return "";
    }

    Machine m;
    Library library;
    ConstantCompiler compiler;
    int32_t resultIndex = -1;
};

TEST_F(Ffi, ValuesPassedByValue) {
    const int32_t a = m.addInt("a", 0, 100);
    const int32_t b = m.addDouble("b");
    const int32_t flag = m.addInt("flag", 0, 1);
    const int32_t low = m.addInt("low", INT_MIN, INT_MAX);
    const int32_t high = m.addInt("high", INT_MIN, INT_MAX);
    const int32_t r = m.addInt("r", INT_MIN, INT_MAX);
    auto intDouble =
        make("kv_int_double", function(primitive(ZOLT::INT), {primitive(ZOLT::INT), primitive(ZOLT::DOUBLE)}),
             {a, b}, r);
    TestContext ctx(*m.system);
    m.system->variables[a]->setValue(ctx, 5, nullptr);
    m.system->variables[b]->setDoubleValue(ctx, 2.5, nullptr);
    call(*intDouble, ctx);
    EXPECT_EQ(library.seen<int>("kv_seen_int"), 5);
    EXPECT_EQ(library.seen<double>("kv_seen_double"), 2.5);
    EXPECT_EQ(m.value(ctx, r), 10);

    auto boolValue =
        make("kv_bool_value", function(primitive(ZOLT::INT), {primitive(ZOLT::BOOL)}), {flag}, r);
    m.system->variables[flag]->setValue(ctx, 1, nullptr);
    call(*boolValue, ctx);
    EXPECT_EQ(library.seen<int>("kv_seen_bool"), 1);
    EXPECT_EQ(m.value(ctx, r), 7);

    // A record by value is a pointer: the field before the parameter variable is the low half.
    auto pointer = make(
        "kv_pointer_halves",
        function(primitive(ZOLT::INT), {record({primitive(ZOLT::INT), primitive(ZOLT::INT)})}), {high}, r);
    // The 64-bit pointer is (5 << 32) | 7, that is 0x0000000500000007, and the expected result
    // 5007 shows both halves again.
    m.system->variables[low]->setValue(ctx, 7, nullptr);
    m.system->variables[high]->setValue(ctx, 5, nullptr);
    call(*pointer, ctx);
    EXPECT_EQ(library.seen<uint64_t>("kv_seen_pointer"), 0x0000000500000007ull);
    EXPECT_EQ(m.value(ctx, r), 5007);
    EXPECT_EQ(m.value(ctx, low), 7);

    // A string by value reaches the library as a defined 0.
    auto byte = make("kv_byte", function(primitive(ZOLT::INT), {primitive(ZOLT::STRING)}), {a}, r);
    // Variable a still holds 5 from above, so the 0 seen by the library is not its value.
    call(*byte, ctx);
    EXPECT_EQ(library.seen<signed char>("kv_seen_byte"), 0);

    auto none = make("kv_no_parameters", function(primitive(ZOLT::INT), {}), {}, r);
    EXPECT_EQ(none->parameterCount, 0u);
    EXPECT_TRUE(none->argumentTypes.empty());
    call(*none, ctx);
    EXPECT_EQ(m.value(ctx, r), 42);
}

TEST_F(Ffi, ReferencesAreWrittenBack) {
    const int32_t x = m.addInt("x", 0, 10, 0);
    const int32_t d = m.addDouble("d");
    const int32_t flag = m.addInt("flag", 0, 1);
    const int32_t rx = refTo(x), rd = refTo(d), rflag = refTo(flag);
    const auto voidOf = [](const type_t& parameter) {
        return function(primitive(ZOLT::VOID_TYPE), {parameter});
    };
    auto increment = make("kv_increment", voidOf(ref(primitive(ZOLT::INT))), {rx});
    auto scale = make("kv_scale", voidOf(ref(primitive(ZOLT::DOUBLE))), {rd});
    auto negate = make("kv_negate_bool", voidOf(ref(primitive(ZOLT::BOOL))), {rflag});
    auto large = make("kv_set_large", voidOf(ref(primitive(ZOLT::INT))), {rx});
    TestContext ctx(*m.system);
    m.system->variables[x]->setValue(ctx, 3, nullptr);
    m.system->variables[d]->setDoubleValue(ctx, 1.25, nullptr);
    m.system->variables[flag]->setValue(ctx, 1, nullptr);
    call(*increment, ctx);
    EXPECT_EQ(m.value(ctx, x), 4);
    call(*scale, ctx);
    EXPECT_EQ(m.doubleValue(ctx, d), 2.5);
    call(*negate, ctx);
    EXPECT_EQ(library.seen<int>("kv_seen_bool"), 1);
    EXPECT_EQ(m.value(ctx, flag), 0);
    // 1000 is outside 0..10: dropped, and the call goes on.
    call(*large, ctx);
    // Still the 4 that kv_increment left, neither 1000 nor a value clipped to 10.
    EXPECT_EQ(m.value(ctx, x), 4);
}

TEST_F(Ffi, TextsArePassedAsCopies) {
    m.system->stringTable = {"hello", "tick"};
    m.system->addChannel(false, false, "ping");
    const int32_t text = m.addInt("text", INT_MIN, INT_MAX);
    const int32_t channel = m.addInt("channel", INT_MIN, INT_MAX);
    const int32_t r = m.addInt("r", INT_MIN, INT_MAX);
    auto ofString = make("kv_text_length", function(primitive(ZOLT::INT), {ref(primitive(ZOLT::STRING))}),
                         {refTo(text)}, r);
    TestContext ctx(*m.system);
    call(*ofString, ctx);
    EXPECT_EQ(m.value(ctx, r), 5);
    EXPECT_EQ(m.system->stringTable[0], "hello");

    auto ofChannel = make("kv_text_length", function(primitive(ZOLT::INT), {ref(primitive(ZOLT::CHANNEL))}),
                          {refTo(channel)}, r);
    TestContext ctx2(*m.system);
    // Channel ids count from 1 and may carry a sign: 1 and -1 both name channels[0], whose name
    // "ping" has length 4. An id of 0 therefore names nothing.
    for (int32_t id : {1, -1}) {
        m.system->variables[channel]->setValue(ctx2, id, nullptr);
        call(*ofChannel, ctx2);
        EXPECT_EQ(m.value(ctx2, r), 4);
    }
    EXPECT_EQ(m.system->channels[0].name, "ping");

    // Indices that name no text fail at the parameter variable, instead of reading outside the tables.
    m.system->variables[ofChannel->descriptors[0].variable->number]->position = {55, 56};
    // With one channel, 0 and 2 lie on either side of the valid 1, -2 is the first bad negative
    // form, and INT_MIN is the value whose negation does not fit an int32_t.
    for (int32_t id : {0, 2, -2, INT_MIN}) {
        m.system->variables[channel]->setValue(ctx2, id, nullptr);
        ZOLT::position_t where;
        EXPECT_EQ(callError(*ofChannel, ctx2, &where),
                  "Passing of such type to external function passing is not supported")
            << id;
        EXPECT_EQ(where, (ZOLT::position_t{55, 56}));
    }
    // String indices count from 0, so in a table of two texts 2 is the first index past the end.
    for (int32_t index : {2, -1}) {
        m.system->variables[text]->setValue(ctx2, index, nullptr);
        EXPECT_EQ(callError(*ofString, ctx2),
                  "Passing of such type to external function passing is not supported");
    }
}

TEST_F(Ffi, ArraysElementByElement) {
    // Array elements are consecutive variables, and only the index of the first is kept: a[2] is
    // variable a + 2. They must be added without another variable in between.
    const int32_t a = m.addInt("a[0]", 0, 100, 1);
    m.addInt("a[1]", 0, 100, 2);
    m.addInt("a[2]", 0, 100, 3);
    const int32_t d = m.addDouble("d[0]", 1.0);
    m.addDouble("d[1]", 2.0);
    const int32_t flags = m.addInt("f[0]", 0, 1, 1);
    m.addInt("f[1]", 0, 1, 0);
    const int32_t records = m.addInt("r[0].lo", INT_MIN, INT_MAX, 1);
    m.addInt("r[0].hi", INT_MIN, INT_MAX, 2);
    m.addInt("r[1].lo", INT_MIN, INT_MAX, 3);
    m.addInt("r[1].hi", INT_MIN, INT_MAX, 4);
    const int32_t constants = m.addConstant(4);
    m.addConstant(5);
    m.addConstant(6);
    const auto voidOf = [](const type_t& parameter) {
        return function(primitive(ZOLT::VOID_TYPE), {parameter});
    };
    auto ints = make("kv_int_array", voidOf(ref(arrayOf(primitive(ZOLT::INT), 3))), {refTo(a)});
    auto doubles = make("kv_double_array", voidOf(ref(arrayOf(primitive(ZOLT::DOUBLE), 2))), {refTo(d)});
    auto bools = make("kv_bool_array", voidOf(ref(arrayOf(primitive(ZOLT::BOOL), 2))), {refTo(flags)});
    auto pairs =
        make("kv_record_array", voidOf(ref(arrayOf(record({primitive(ZOLT::INT), primitive(ZOLT::INT)}), 2))),
             {refTo(records)});
    // Apart from its source variables, this function differs from ints only in the constant
    // prefix, which sits on the array below the reference. Both call the same library function.
    auto fixed =
        make("kv_int_array", voidOf(ref(arrayOf(primitive(ZOLT::INT), 3).createPrefix(ZOLT::CONSTANT))),
             {refTo(constants)});
    EXPECT_EQ(ints->descriptors[0].elementCount, 3u);
    TestContext ctx(*m.system);
    for (const VariablePtr& v : m.system->variables)
        if (v->getKind() == 3) v->setValue(ctx, v->getInitial(), nullptr);
    for (int k = 0; k < 2; ++k) m.system->variables[d + k]->setDoubleValue(ctx, k + 1.0, nullptr);

    call(*ints, ctx);
    // The pointer is to the library's own storage, so after a later call it shows that call's
    // elements: 1, 2, 3 now and 4, 5, 6 at the end of the test.
    const int* seen = static_cast<const int*>(library.symbol("kv_seen_array"));
    EXPECT_EQ(std::vector<int>(seen, seen + 3), (std::vector<int>{1, 2, 3}));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.value(ctx, a + k), (k + 1) * 10);

    call(*doubles, ctx);
    EXPECT_EQ(m.doubleValue(ctx, d), 1.5);
    EXPECT_EQ(m.doubleValue(ctx, d + 1), 2.5);

    call(*bools, ctx);
    const unsigned char* bits = static_cast<const unsigned char*>(library.symbol("kv_seen_bools"));
    EXPECT_EQ(bits[0], 1);
    EXPECT_EQ(bits[1], 0);
    EXPECT_EQ(m.value(ctx, flags), 0);
    EXPECT_EQ(m.value(ctx, flags + 1), 1);

    // a[0] = a[1] + 1 over 64-bit elements made of (low, high) variable pairs.
    call(*pairs, ctx);
    // Before the call the elements are (1, 2) and (3, 4). The second is 0x0000000400000003, and
    // adding 1 gives 0x0000000400000004, so both halves of the first become 4.
    EXPECT_EQ(m.value(ctx, records), 4);
    EXPECT_EQ(m.value(ctx, records + 1), 4);
    EXPECT_EQ(m.value(ctx, records + 2), 3);

    // A constant array is read but not written back.
    call(*fixed, ctx);
    EXPECT_EQ(std::vector<int>(seen, seen + 3), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(m.value(ctx, constants), 4);
}

TEST_F(Ffi, Results) {
    const int32_t d = m.addDouble("d");
    const int32_t i = m.addInt("i", INT_MIN, INT_MAX);
    const int32_t lo = m.addInt("lo", INT_MIN, INT_MAX);
    m.addInt("hi", INT_MIN, INT_MAX);
    const int32_t b = m.addInt("b", 0, 1);
    TestContext ctx(*m.system);
    auto half = make("kv_double_result", function(primitive(ZOLT::DOUBLE), {}), {}, d);
    call(*half, ctx);
    EXPECT_EQ(m.doubleValue(ctx, d), 2.75);
    // A double into an integer storage: 3e9 does not fit and truncates to the lowest value.
    auto large = make("kv_large_double", function(primitive(ZOLT::DOUBLE), {}), {}, i);
    call(*large, ctx);
    EXPECT_EQ(m.value(ctx, i), INT_MIN);
    // The result variable designates the low half, and the high half goes to the variable after
    // it. That is the reverse of a by-value record parameter, whose variable is the high half.
    auto pointer =
        make("kv_make_pointer", function(record({primitive(ZOLT::INT), primitive(ZOLT::INT)}), {}), {}, lo);
    call(*pointer, ctx);
    EXPECT_EQ(m.value(ctx, lo), 7);
    EXPECT_EQ(m.value(ctx, lo + 1), 5);
    const int32_t x = m.addInt("x", INT_MIN, INT_MAX, -3);
    auto positive = make("kv_is_positive", function(primitive(ZOLT::BOOL), {primitive(ZOLT::INT)}), {x}, b);
    // x was added after ctx was made, so this call takes a context built from the enlarged system.
    TestContext ctx2(*m.system);
    m.system->variables[x]->setValue(ctx2, 9, nullptr);
    call(*positive, ctx2);
    EXPECT_EQ(m.value(ctx2, b), 1);

    // A string result is refused at the first call, at the "return" variable.
    auto text = make("kv_no_parameters", function(primitive(ZOLT::STRING), {}), {}, i);
    // text is the latest function made with a storage, so resultIndex is the index of its return
    // variable.
    m.system->variables[resultIndex]->position = {77, 78};
    ZOLT::position_t where;
    EXPECT_EQ(callError(*text, ctx2, &where), "Return type from external function is not supported");
    EXPECT_EQ(where, (ZOLT::position_t{77, 78}));
}

TEST_F(Ffi, MappingAndConstructionErrors) {
    const type_t integer = primitive(ZOLT::INT);
    const type_t none = primitive(ZOLT::VOID_TYPE);
    const std::string records =
        "Records are currently used for external pointers - thus must have one integer-field "
        "for 32 bit platform, two for a 64 bit platform.";
    const std::string notSupported = "Passing to external function of this type is not supported";
    struct Case {
        const char* name;
        type_t type;
        std::string message;
        ZOLT::position_t position;
    };
    const Case cases[] = {
        {"three fields", function(none, {record({integer, integer, integer})}), records, {13, 14}},
        {"double field", function(none, {record({integer, primitive(ZOLT::DOUBLE)})}), records, {13, 14}},
        {"array by value",
         function(none, {arrayOf(integer, 2)}),
         "Array must be sent as reference",
         {11, 12}},
        {"reference result",
         function(ref(integer), {}),
         "Return of reference-type from external function is not supported",
         {1, 2}},
        {"reference to a record", function(none, {ref(record({integer, integer}))}), notSupported, {9, 10}},
        {"reference to a reference", function(none, {ref(ref(integer))}), notSupported, {9, 10}},
        {"scalar set", function(none, {primitive(ZOLT::SCALAR)}), notSupported, {7, 8}},
        {"array of strings",
         function(none, {ref(arrayOf(primitive(ZOLT::STRING), 2))}),
         "Array type not supported for FFI",
         {11, 12}},
        {"array of arrays",
         function(none, {ref(arrayOf(arrayOf(integer, 2), 2))}),
         "Array type not supported for FFI",
         {11, 12}},
    };
    // Each type must be refused by the constructor, so the symbol passed is not called and any one
    // of the library will do. The position picks the offending node: {13, 14} is the record, not
    // the function around it.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        try {
            FFIFunction f(k.type, library.symbol("kv_no_parameters"), compiler);
            ADD_FAILURE() << "accepted";
        } catch (const CompileError& e) {
            EXPECT_EQ(std::string(e.what()), k.message);
            EXPECT_EQ(e.position, k.position);
        }
    }
    // Labels and constant prefixes are looked through.
    FFIFunction labelled(
        function(integer.createLabel("myint").createPrefix(ZOLT::CONSTANT), {integer.createLabel("n")}),
        library.symbol("kv_is_positive"), compiler);
    // argumentTypes holds pointers to libffi's global type objects, so comparing the address
    // identifies the type.
    EXPECT_EQ(labelled.argumentTypes[0], &ffi_type_sint32);
    EXPECT_EQ(labelled.descriptors[0].kind, ZOLT::INT);
}

// The ecall instruction runs the function at the index its variable holds; the stacks are not touched.
TEST_F(Ffi, ThroughTheInterpreter) {
    const int32_t x = m.addInt("x", 0, 10, 0);
    // The value 1 is a position in the program's function list, whereas the code below pushes the
    // index of this constant.
    const int32_t fn = m.addConstant(1);
    const int32_t rx = refTo(x);
    // An empty function takes index 0, so that kv_increment gets index 1 and an ecall that ignored
    // the variable's value would not reach it.
    m.program->addExternalFunction(std::make_unique<FFIFunction>());
    m.program->addExternalFunction(
        make("kv_increment", function(primitive(ZOLT::VOID_TYPE), {ref(primitive(ZOLT::INT))}), {rx}));
    TestContext ctx(*m.system);
    const uint32_t start = emitAll(*m.program, {I(Opcode::push, {5}), I(Opcode::push, {fn}), I(Opcode::ecall),
                                                I(Opcode::push, {fn}), I(Opcode::ecall), I(Opcode::halt)});
    // Each ecall takes its pushed index off and raises x by 1, from 0 to 2, so the 5 below remains
    // as the result.
    EXPECT_EQ(m.program->evaluate(ctx, start), 5);
    EXPECT_EQ(m.value(ctx, x), 2);
}

} // namespace
