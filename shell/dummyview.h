// The view of the automation document template: automation documents are
// never shown, so it draws nothing.
#pragma once

#include "platform/mfc/view.h"

class CDummyView : public CView {
  DECLARE_DYNCREATE(CDummyView)

 public:
  CDummyView() = default;
  void OnDraw(CDC*) override {}
};
