/*
 * Supplies the run-time class through which the framework can create this view.
 */
#include "shell/dummyview.h"

IMPLEMENT_DYNCREATE(CDummyView, CView)
