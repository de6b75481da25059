/*
 * The default patch step, whose answer sends decide_update on to the full scan.
 */
#include "install/pipeline/patch_seam.h"

namespace qhv::install {

asio::awaitable<Result<PatchOutcome>> apply_patch(PatchRequest request) {
  (void)request;
  co_return PatchOutcome::not_applicable();
}

}  // namespace qhv::install
