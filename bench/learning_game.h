#pragma once
// The game the learning benchmarks decide in: a player with four edges from A (WAIT competes with them,
// the invariant reads data only), an environment that can always move, and the integer k that the
// strategies' one state feature reads.

#include <memory>
#include <stdexcept>

#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "typecheck/loading.h"

namespace bench {

inline const char* const decisionModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>int[0,1000000] k; int[0,3] m;</declaration>
<template><name>Player</name>
  <location id="a"><name>A</name><label kind="invariant">m &lt;= 3</label></location>
  <location id="b"><name>B</name></location>
  <init ref="a"/>
  <transition><source ref="a"/><target ref="b"/></transition>
  <transition><source ref="a"/><target ref="b"/><label kind="assignment">m = 1</label></transition>
  <transition><source ref="a"/><target ref="b"/><label kind="assignment">m = 2</label></transition>
  <transition><source ref="a"/><target ref="b"/><label kind="assignment">m = 3</label></transition>
</template>
<template><name>Env</name><location id="e"><name>E</name></location><init ref="e"/>
  <transition controllable="false"><source ref="e"/><target ref="e"/></transition>
</template>
<system>system Player, Env;</system></nta>)";

// The game compiled, with its initial concrete state.
struct DecisionGame {
    ZOLT::Document document;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    std::unique_ptr<ConcreteState> state;

    DecisionGame() {
        loadXmlModelBuffer(decisionModel, document, true, {});
        if (!document.errors.empty()) throw std::runtime_error(document.errors.front().message);
        compiler = std::make_unique<Compiler>(&document);
        system = compiler->compile(0);
        system->prepare();
        state.reset(system->initialConcreteState());
    }
};

} // namespace bench
