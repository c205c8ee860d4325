/*
 * Joins a reachability search to a liveness search by connecting the output of the first to the
 * input of the second, whose witnesses go on to the next stage. Notification has to come before
 * init, because the liveness search refuses to initialise without a property.
 */
#include "explore/leads_to_checker.h"

#include "explore/job.h"
#include "explore/liveness_checker.h"

LeadsToChecker::LeadsToChecker(pipeline::Filter<Successor, Successor>* search,
                               const FilterConfiguration* configuration)
    : search(search) {
    liveness = new LivenessChecker(configuration);
    members.add(liveness);
}

void LeadsToChecker::init() {
    search->connect(liveness);
    liveness->connect(next);
    search->init();
    members.initAll();
}

void LeadsToChecker::cleanup() {
    search->cleanup();
    members.cleanupAll();
}

void LeadsToChecker::notify(const char* key, const void* value) {
    using namespace pipeline::key;
    // Expression 0 goes to the search and expression 1 to the liveness side, each before the job
    // itself is passed on.
    if (key == JOB && value != nullptr) {
        auto* job = static_cast<AbstractJob*>(const_cast<void*>(value));
        search->notify(SUP_FEEDBACK, nullptr);
        search->notify(EXPRESSION, job->getCompiledExpression(0).get());
        liveness->notify(EXPRESSION, job->getCompiledExpression(1).get());
    }
    search->notify(key, value);
    members.notifyAll(key, value);
}

pipeline::Connectable* createLeadsToChecker(pipeline::Filter<Successor, Successor>* search,
                                            const FilterConfiguration* configuration) {
    return new LeadsToChecker(search, configuration);
}
