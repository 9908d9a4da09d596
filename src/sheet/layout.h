#pragma once
// The two layouts of a sheet file. The old layout keeps counts and cross references as plain
// numbers in front of each record; format A (September 2010) keeps them inside the records.

namespace tvx {

enum class Layout { Old, FormatA };

}  // namespace tvx
