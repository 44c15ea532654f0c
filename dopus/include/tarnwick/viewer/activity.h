// The activity of a serving viewer as code outside the viewer library
// reaches it: the activity window that shows a ring live, and the session
// log that copies it into a file.
#pragma once

#include "activity_log/activity_log.h"
#include "activity_window/activity_window.h"
