/*
 * Clocks a resource from its construction.
 */
#include "internet/datasink.h"

#include "platform/base/kernel.h"

DataSink::DataSink() : startTime(GetTickCount()) {}

DataSink::DataSink(const Link& link) : link_(link), startTime(GetTickCount()) {}

DataSink::~DataSink() {}

// A second call would subtract the elapsed time, not the start.
void DataSink::finishTiming() { startTime = GetTickCount() - startTime; }
