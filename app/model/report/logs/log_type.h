#pragma once
// How the log view presents its entries, and how its table sizes the columns.

namespace zavix::app {

enum class LogType { table, chart };

enum class LogColumnWidthMode {
  FIT_TO_HEADER,   // each column as wide as its header text
  FIT_TO_CONTENT,  // each column as wide as its widest cell or header
  STRETCH,         // the columns share the table's width
};

}  // namespace zavix::app
