// The waiting forms of the window's bus checks, for the callers that still take the answer as a
// return value: the file check when a configuration is opened, commissioning's look at the
// factory address, and the window's own write. Each waits for its signal form in a loop of its
// own; they go once those callers continue from the signal forms instead.

#include "tagvaneconfig.h"

#include <QEventLoop>

#include <memory>

namespace {

struct Answer
{
    bool given = false;
    bool value = false;
};

// A quit ends the loop at once, and the check may answer after the caller has gone on: it then
// finds the answer's state still there.
bool awaitAnswer(const std::function<void(const std::function<void(bool)> &)> &ask, bool whenQuit)
{
    auto answer = std::make_shared<Answer>();
    auto loop = std::make_shared<QEventLoop>();
    ask([answer, loop](bool value) {
        answer->given = true;
        answer->value = value;
        loop->quit();
    });
    if (!answer->given)
        loop->exec();
    return answer->given ? answer->value : whenQuit;
}

} // namespace

bool TagvaneConfig::addressTaken(int address)
{
    return awaitAnswer(
            [this, address](const std::function<void(bool)> &then) {
                checkAddressTaken(address, then);
            },
            false);
}

bool TagvaneConfig::newAddressFree()
{
    return awaitAnswer([this](const std::function<void(bool)> &then) { checkNewAddressFree(then); },
                       false);
}
