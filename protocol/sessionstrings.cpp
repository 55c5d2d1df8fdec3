/*
 * Registers the session's message texts in the program's string table and reads them back by id.
 * sessionString registers before it looks up, so its callers need no set-up call of their own.
 * Registration also runs the protocol's, which in turn runs the shell's, so one call covers all
 * three sets.
 */
#include "protocol/sessionstrings.h"

#include <mutex>

#include "platform/res/stringtable.h"
#include "protocol/strings.h"

namespace {
// Some texts carry printf fields, such as %s in 32716 and %lx in 1099, and sessionString returns
// them unformatted. The caller supplies the arguments, so a change to a field's number, order or
// type must be matched there.
const ResString kSessionStrings[] = {
    {33, "Delete Section"},
    {99, "Personal"},
    {1034,
     "The server could not delete/drop the specified item.  Contact the server administrator for more "
     "information."},
    {1036, "You cannot delete the only root-level section in a dorvel."},
    {1048, "Warning: mark could not be removed."},
    {1060, "Warning: file upload(s) were cancelled."},
    {1066, "The server could not add the new item.  Contact the server administrator for more information."},
    {1067,
     "The server responded improperly to a client request.  Session has been closed. [diagnostic: unexpected "
     "CUser]"},
    {1068,
     "The server has sent the client data which appears to be incorrect.  Contact the system administrator if "
     "problem persists.  [diagnostic: unexpected child]"},
    {1069,
     "The server responded improperly to a client request.  Session has been closed. [diagnostic: "
     "rqGetRecursive failure 1]"},
    {1070,
     "The server responded improperly to a client request.  Session has been closed. [diagnostic: "
     "rqGetRecursive failure 2]"},
    {1071, "The requested information could not be retrieved."},
    {1082,
     "The server responded improperly to a client request.  Session has been closed. [diagnostic: no result, "
     "ref = 0]"},
    {1083,
     "The server has sent the client incorrect data.  Contact the system administrator if problem persists.  "
     "[diagnostic: no postbox]"},
    {1084,
     "The server responded improperly to a client request.  Session has been closed. [diagnostic: unexpected "
     "postbox]"},
    {1087,
     "The server responded improperly to a client request.  Contact the server administrator if problem "
     "persists. [diagnostic: invalid under]"},
    {1099, "The client has received invalid data; the session has been closed.  Diagnostic info: %lx %lx"},
    {1102, "Server could not locate this item."},
    {1128,
     "Subscribing section was not created because another section is already subscribing to the requested "
     "item."},
    {32716, "Your Tesmarin session with \"%s\" as %s will be closed."},
    {32718, "File transfer(s) are underway.  Are you sure you want to close the session with \"%s\" as %s?"},
};
// Guards this table alone; addProtocolStrings is called each time and keeps a flag of its own.
std::once_flag added;
}  // namespace

void addSessionStrings() {
  addProtocolStrings();
  std::call_once(added, [] { platformAddStrings(kSessionStrings); });
}

CString sessionString(UINT id) {
  addSessionStrings();
  CString s;
  s.LoadString(id);
  return s;
}
