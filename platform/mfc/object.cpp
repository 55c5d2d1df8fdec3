/*
 * Each function throws a freshly allocated exception, so none returns to its caller.
 */
#include "platform/mfc/object.h"

void AfxThrowMemoryException() { throw new CMemoryException; }
void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AfxThrowResourceException() { throw new CResourceException; }
