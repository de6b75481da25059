// The game installation: what the rest of the program uses of it. The server side answers
// what a channel offers (dashboard, update check, version text) and writes bodies to files;
// the pipeline runs install, update and repair jobs and reports their progress. Everything
// else under install/ is the folder's own.
#pragma once

#include "install/pipeline/digest.h"
#include "install/pipeline/fetch.h"
#include "install/pipeline/game_path.h"
#include "install/pipeline/install_jobs.h"
#include "install/pipeline/patch_seam.h"
#include "install/pipeline/pipeline_messages.h"
#include "install/pipeline/progress.h"
#include "install/pipeline/selection.h"
#include "install/server/dashboard.h"
#include "install/server/server_messages.h"
#include "install/server/stream_to_file.h"
#include "install/server/update_check.h"
