#pragma once

namespace zelmar {

// Whether a change made from code reports to the widget's owner as the user's own change does.
enum class Notify { No, Yes };

}  // namespace zelmar
