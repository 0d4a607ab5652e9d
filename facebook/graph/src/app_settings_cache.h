// Between the utility operations and the app-settings records: the process-wide cache's reset.
#pragma once

namespace vb::fb {

void resetAppSettingsCache();

}  // namespace vb::fb
