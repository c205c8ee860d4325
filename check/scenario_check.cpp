// Scenario queries: the chart is translated into an observer of a private copy of the model, loaded from
// the model's text, and the leads-to property from the observer's "lmin" to its "lmax" is checked there.
// The loaded document, its System and compiler never see the instrumentation, on success or failure.
#include "check/model_checker.h"

#include "check/scenario_translator.h"
#include "common/exceptions.h"
#include "model/document.h"
#include "runtime/system.h"
#include "typecheck/loading.h"

void ModelChecker::setModelSource(std::string text, bool newSyntax,
                                  std::vector<std::filesystem::path> paths) {
    modelText = std::move(text);
    modelNewSyntax = newSyntax;
    modelLibraryPaths = std::move(paths);
}

namespace {

// The errors of the private copy become the loaded document's, at the query, so the reply shows them.
void moveErrors(ZOLT::Document& from, ZOLT::Document& to, const ZOLT::position_t& query) {
    for (const auto& e : from.errors) to.addError(query, e.message, e.context);
    from.errors.clear();
}

} // namespace

void ModelChecker::checkScenario(const std::shared_ptr<AbstractJob>& j) {
    j->setStatus(JOB_RUNNING);
    const ZOLT::expression_t& formula = j->formula;
    const std::string chartName = formula.getKind() == ZOLT::kind_t::SCENARIO && formula.getSize() == 1
                                      ? formula[0].getSymbol().getName()
                                      : "";
    auto copy = std::make_unique<ZOLT::Document>();
    loadXmlModelBuffer(modelText.c_str(), *copy, modelNewSyntax, modelLibraryPaths);
    VerificationOptions inner = options;
    // Traces would point into the copy's System, and test mode speaks for the query once, here.
    inner.traceKind = 0;
    inner.testAlpha = 0;
    ZOLT::expression_t property;
    try {
        if (!copy->errors.empty()) throw LogicError("The model could not be loaded again for the scenario");
        auto original = std::make_shared<ModelChecker>(copy.get(), inner);
        original->initialise();
        if (!copy->errors.empty() || original->getCompiler() == nullptr)
            throw LogicError("The model could not be compiled again for the scenario");
        ZOLT::symbol_t chart;
        if (!copy->globals.frame.resolve(chartName, chart) || chart.getData() == nullptr)
            throw LogicError("$No_such_scenario: " + chartName);
        Composer composer(*copy, original->getCompiler(), static_cast<ZOLT::instance_t*>(chart.getData()),
                          original->getSystem().shared_from_this());
        composer.setTick([&] {
            j->tick();
            if (stopMessage) throw InterruptedException("%s", stopMessage->c_str());
        });
        composer.compose();
        property = composer.makeObserverBounds();
    } catch (const std::logic_error& e) {
        if (j->exchangeFailed) throw;
        document->addError(formula.getPosition(), e.what(), "");
        moveErrors(*copy, *document, formula.getPosition());
        j->setStatus(JOB_ERROR);
        return;
    }
    scenarioChecker = std::make_shared<ModelChecker>(copy.get(), inner);
    scenarioChecker->instrumented = true;
    if (stopMessage) scenarioChecker->stop(stopMessage->c_str());
    struct Release {
        std::shared_ptr<ModelChecker>& checker;
        ~Release() { checker.reset(); }
    } release{scenarioChecker};
    scenarioChecker->initialise();
    if (!copy->errors.empty()) {
        moveErrors(*copy, *document, formula.getPosition());
        j->setStatus(JOB_ERROR);
        return;
    }
    const ZOLT::expression_t scenario = j->formula;
    j->formula = property;
    try {
        scenarioChecker->check(j);
    } catch (...) {
        j->formula = scenario;
        moveErrors(*copy, *document, formula.getPosition());
        throw;
    }
    j->formula = scenario;
    feedback = scenarioChecker->getFeedback();
    moveErrors(*copy, *document, formula.getPosition());
}
