/*
 * Ignores the request and reports no patch, sending an update on to scan().
 */
#include "install/patch_seam.h"

namespace qhv::install {

asio::awaitable<Result<PatchOutcome>> apply_patch(PatchRequest request) {
  (void)request;
  co_return PatchOutcome::NoPatchPath;
}

}  // namespace qhv::install
