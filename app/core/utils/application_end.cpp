#include "core/utils/application_end.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>
#include <vector>

namespace velmorant {

namespace {

std::vector<void (*)()> &releases()
{
    static auto *const waiting = new std::vector<void (*)()>;
    return *waiting;
}

bool releasing = false;

void releaseAll()
{
    releasing = true; // what a release hands over meanwhile is not taken: the application goes
    for (void (*release)() : std::exchange(releases(), {}))
        release();
    releasing = false;
}

} // namespace

void releaseWithApplication(void (*release)())
{
    std::vector<void (*)()> &waiting = releases();
    if (releasing || !QCoreApplication::instance() || std::find(waiting.begin(), waiting.end(), release) != waiting.end())
        return;
    // One post routine for all: the application drops each once it has run.
    if (waiting.empty())
        qAddPostRoutine(releaseAll);
    waiting.push_back(release);
}

} // namespace velmorant
