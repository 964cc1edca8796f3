#include "ui/window_job.h"

#include "link/comm_job.h"
#include "link/comm_thread.h"
#include "ui/application.h"

#include <algorithm>

TWindowJob::TWindowJob(TFormFrame& frame_) : frame(frame_) {}

TWindowJob::~TWindowJob() = default;

bool TWindowJob::start(TCommThread& worker, const std::shared_ptr<TCommJob>& job,
                       const std::vector<QWidget*>& controls, TFinished finished) {
    if (current || !job)
        return false;
    current = job;
    for (QWidget* control : controls) {
        const auto already = [control](const auto& entry) { return entry.first == control; };
        if (!control || std::any_of(locked.begin(), locked.end(), already))
            continue;
        // Its own setting, not what a disabled page makes of it.
        locked.emplace_back(control, !control->testAttribute(Qt::WA_ForceDisabled));
        control->setEnabled(false);
    }
    frame.windowState().beginJob();
    frame.applyWindowState();
    // The end comes from the worker's thread, queued to this one; it is connected before the
    // job goes, so an end at once (a worker that already stopped) is not missed.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        &worker, &TCommThread::jobFinished, this,
        [this, job, connection,
         finished = std::move(finished)](const std::shared_ptr<TCommJob>& done) {
            if (done != job)
                return;
            disconnect(*connection);
            // Given up meanwhile: the part has forgotten the instrument the job was for.
            if (current != job)
                return;
            release();
            guarded([&finished, &done] { finished(done); })();
        },
        Qt::QueuedConnection);
    worker.submit(job);
    return true;
}

void TWindowJob::abandon() {
    if (current)
        release();
}

void TWindowJob::release() {
    current.reset();
    for (const auto& [control, enabled] : locked) {
        if (control)
            control->setEnabled(enabled);
    }
    locked.clear();
    frame.windowState().endJob();
    frame.applyWindowState();
}
