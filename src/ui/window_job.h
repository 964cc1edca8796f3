#pragma once

#include "ui/form_frame.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TCommJob;
class TCommThread;

// One job of a window part's on the communication worker, from its start to its end: while it
// runs the window's state counts it (no action of the window starts another job or replaces what
// it works on), and the controls it concerns are locked; when it has ended both are released and
// the part's continuation runs on the window's thread. The window keeps painting and answering
// meanwhile.
class TWindowJob : public QObject {
public:
    using TFinished = std::function<void(const std::shared_ptr<TCommJob>& job)>;

    explicit TWindowJob(TFormFrame& frame);
    ~TWindowJob() override;
    TWindowJob(const TWindowJob&) = delete;
    TWindowJob& operator=(const TWindowJob&) = delete;

    // Locks the controls, counts the job and submits it. `finished` runs once the job is over,
    // after the release, inside the application's error display (an error it raises is shown).
    // False, with nothing submitted, while a job of this part runs.
    bool start(TCommThread& worker, const std::shared_ptr<TCommJob>& job,
               const std::vector<QWidget*>& controls, TFinished finished);
    bool running() const { return current != nullptr; }
    // The job running now; null when none.
    std::shared_ptr<TCommJob> job() const { return current; }
    // The instrument or its worker goes while the job runs: the lock and the count are released
    // now, and the job's end, when it still comes, does nothing.
    void abandon();

private:
    void release();

    TFormFrame& frame;
    std::shared_ptr<TCommJob> current;
    // The locked controls and whether each was enabled before.
    std::vector<std::pair<QPointer<QWidget>, bool>> locked;
};
