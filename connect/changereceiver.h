// What a transport panel tells its dialog after each edit of one of its
// fields (the dialog that keeps server records learns that the shown record
// has changed).
#pragma once

class CChangeReceiver {
 public:
  virtual ~CChangeReceiver() = default;
  virtual void onChanged() = 0;
};
