#pragma once

// The whole public API. base.h has the rules that hold for every class.

#include "pdf/bitmap.h"
#include "pdf/document.h"
#include "pdf/environment.h"
#include "pdf/error.h"
#include "pdf/font_descriptor.h"
#include "pdf/host.h"
#include "pdf/objects.h"
#include "pdf/optional_content.h"
#include "pdf/page.h"
#include "pdf/page_importer.h"
#include "pdf/permissions.h"
#include "pdf/run_loop.h"
#include "pdf/security.h"
#include "pdf/signal.h"
#include "pdf/task.h"
#include "pdf/uri.h"
#include "pdf/utils.h"
#include "pdf/values.h"
