#pragma once
// Scenario queries: a live sequence chart is translated into an observer automaton whose locations stand
// for the sets of chart events seen so far, and the model's processes are instrumented so that every
// communication on a channel the chart mentions is reported to the observer. The query then becomes a
// leads-to property from the observer's "lmin" (the main chart may start) to "lmax" (it has completed).
// The translation writes into the document it is given; callers hand it a private copy of the model.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/document.h"
#include "parser/documentbuilder.h"

class Compiler;
class System;

class Translator : public ZOLT::DocumentBuilder {
public:
    Translator(ZOLT::Document& document, Compiler* compiler, ZOLT::instance_t* chartInstance,
               std::shared_ptr<System> system);
    ~Translator() override;

    // Prepares the model, builds the observer, instruments the processes and adds the observer process.
    void compose();
    // Declares the sender and receiver variables, checks and expands the chart's instance lines, numbers
    // the processes, collects the chart's regions and gives every process a template of its own.
    void prepare();
    // Builds the observer template and its instance; runs prepare first.
    void buildObserver();

    virtual ZOLT::expression_t makeAssignment(const std::string& name, int32_t value);
    virtual ZOLT::expression_t appendUpdate(ZOLT::expression_t update, const std::string& name,
                                            int32_t value);
    virtual ZOLT::expression_t makeEquality(const std::string& name, int32_t value);
    virtual ZOLT::expression_t appendConjunct(ZOLT::expression_t guard, const std::string& name,
                                              int32_t value);

    // Called once per new cut: the cuts of a chart with much concurrency may be far too many to explore.
    void setTick(std::function<void()> function) { tick = std::move(function); }

    const std::map<std::string, int32_t>& getProcessNumbers() const { return processNumbers; }
    const std::string& getObserverTemplateName() const { return observerTemplateName; }
    const std::string& getSenderName() const { return sender; }
    const std::string& getReceiverName() const { return receiver; }
    const std::string& getChannelSuffix() const { return suffix; }

    // Replaces, in place, every leaf naming a parameter of the instance by the value of its argument.
    void substituteArguments(ZOLT::expression_t& expression, const ZOLT::instance_t& instance);
    // Whether some chart message uses the channel.
    bool isScenarioChannel(const ZOLT::expression_t& channel) const;

private:
    struct CutEntry {
        ZOLT::lsc_cut_t cut;
        int32_t location;
    };

    ZOLT::symbol_t resolveOrThrow(const std::string& name);
    void declareIntVariable(std::string& name);
    void declareBoolVariable(std::string& name, bool value);
    void checkInstanceLines();
    void expandProcessSets();
    std::map<ZOLT::symbol_t, ZOLT::expression_t>
    getMapping(const ZOLT::instance_t& templ, const std::vector<std::pair<std::string, std::string>>& values);
    ZOLT::template_t* copyTemplate(ZOLT::template_t& templ, const std::string& processName);
    void beginTemplateCopy(ZOLT::template_t& templ, const std::string& name);
    // Declares an instance of the template with the mapping's arguments, in the template's parameter order.
    ZOLT::instance_t* instantiateTemplate(const std::string& name, const std::string& templateName,
                                          const std::map<ZOLT::symbol_t, ZOLT::expression_t>& mapping,
                                          uint64_t unbound);

    // Observer construction.
    std::vector<ZOLT::lsc_region_t> minimalRegions(const ZOLT::lsc_cut_t& cut) const;
    void explore(ZOLT::lsc_cut_t& cut);
    const CutEntry* findCut(const ZOLT::lsc_cut_t& cut) const;
    void enterCut(const ZOLT::lsc_cut_t& cut, int32_t location);
    static std::vector<int32_t> cutKey(const ZOLT::lsc_cut_t& cut);
    int32_t addLocation(const std::string& name);
    void markCommitted(int32_t location);
    const std::string& initialName() const { return locationNames[0]; }
    void addObserverEdge(int32_t from, int32_t to, ZOLT::expression_t guard, ZOLT::expression_t update,
                         ZOLT::expression_t sync);
    void addRegionEdge(int32_t from, int32_t to, const ZOLT::lsc_region_t& region);
    void addIgnoreLoops();
    void addColdConditionEdges();
    void addPrechartResetEdges();
    void addInvariantLoops();
    void addErrorLocation();
    bool prechartReset(const ZOLT::lsc_cut_t& cut) const;
    ZOLT::expression_t messageGuard(const ZOLT::message_t& message);
    ZOLT::expression_t resetSenderReceiver();
    ZOLT::expression_t negateCondition(const ZOLT::expression_t& condition, bool push);
    ZOLT::expression_t observerCopy(const ZOLT::expression_t& e);
    int32_t processNumber(const std::string& name);
    // Whether two messages are one communication to the observer: the same label between the same processes.
    bool sameCommunication(const ZOLT::message_t& a, const ZOLT::message_t& b);
    // Whether a communication of m would be taken as the message of one of the minimal regions: a message
    // that repeats the next one is not out of order.
    bool expectedNext(const ZOLT::message_t& m, const std::vector<ZOLT::lsc_region_t>& minimal);

    // Composition.
    void chooseChannelSuffix();
    void splitScenarioSenders();
    ZOLT::symbol_t declareChannel(const ZOLT::expression_t& sync, const std::string& name);
    void renameObserverChannels();
    void addCommitFlag();
    void addSenderReceiverUpdates();
    ZOLT::expression_t flagAssignment(ZOLT::expression_t update, const std::string& name, bool value);
    ZOLT::expression_t conjunction(ZOLT::expression_t guard, ZOLT::expression_t more);
    bool usesChartChannel(const ZOLT::expression_t& sync, const ZOLT::instance_t& process);
    bool endsWithSuffix(const ZOLT::expression_t& sync) const;

    std::vector<CutEntry> cutTable;                  // in order of cut number
    std::map<std::vector<int32_t>, size_t> cutIndex; // sorted region numbers to the entry in the table
    Compiler* compiler;
    ZOLT::instance_t* chartInstance;
    ZOLT::template_t* chart;
    ZOLT::instance_t* observerInstance = nullptr;
    ZOLT::template_t* observer = nullptr;
    std::shared_ptr<System> system;
    std::map<std::string, int32_t> processNumbers;
    std::string observerTemplateName = "obsTATemplate";
    std::string sender = "src";
    std::string receiver = "dst";
    std::string commitFlag = "nxtCmt";
    std::string lockFlag = "mayFire";
    std::string suffix = "_o";
    int32_t lminIndex = -1;
    int32_t lmaxIndex = -1;
    int32_t errIndex = -1;
    std::vector<ZOLT::lsc_region_t> regions;
    std::vector<ZOLT::expression_t> negations;
    std::vector<std::string> locationNames;
    std::vector<bool> committedLocations;
    std::function<void()> tick;
};

// The translator the model checker creates for one scenario query.
class Composer : public Translator {
public:
    using Translator::Translator;
};
