#include "protocol/windowjob.h"

#include "protocol/job.h"
#include "shell/windowwaits.h"

namespace {
void endJob(void* context) {
  auto* job = static_cast<CWaitJob*>(context);
  // Told to the server when the line takes it; ended here either way.
  if (!job->sendCancel()) job->done(nullptr);
}
}  // namespace

int waitForWindowJob(CWaitJob* job, HWND window, BOOL* windowGone) {
  CWindowWait wait(window, &endJob, job);
  // A window that ended before the wait: its request ends as on the close.
  if (wait.windowGone() && !job->ended()) endJob(job);
  const int ok = wait.windowGone() ? 0 : job->waitFor();
  if (windowGone) *windowGone = wait.windowGone();
  return ok && !wait.windowGone();
}
