#pragma once
// libcurl's process-wide set-up (TLS back end, DNS resolver). It is not
// thread-safe, so the shell calls it once at start-up, before any thread
// exists; client construction calls it too, which is then a no-op.

namespace tavolen::http {

void global_init();

}  // namespace tavolen::http
