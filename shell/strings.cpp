#include "shell/strings.h"

#include <mutex>

#include "platform/res/stringtable.h"

namespace {
const ResString kShellStrings[] = {
    {28, "Tesmarin"},
    {100, "Version "},
    {57344, "Tesmarin"},
    {8478 + 1, "OK"},
    {8478 + 2, "Cancel"},
    {8478 + 3, "&Abort"},
    {8478 + 4, "&Retry"},
    {8478 + 5, "&Ignore"},
    {8478 + 6, "&Yes"},
    {8478 + 7, "&No"},
    // Column captions of the hit lists, and the sample texts their columns
    // are measured by.
    {61288, "Item|Section|Date|"},
    {61289, "Discussion Section|12/31/99 12:37PM|"},
};
std::once_flag added;
}  // namespace

void addShellStrings() {
  std::call_once(added, [] { platformAddStrings(kShellStrings); });
}
