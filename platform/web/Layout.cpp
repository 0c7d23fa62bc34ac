/*
 * Keeps a grid's column count at 1 or more, whatever number is given, and writes it after the
 * container's own properties when marked.
 */
#include "platform/web/Layout.h"

#include <algorithm>

namespace web {

FieldGrid::FieldGrid(std::string name, int columns) : Container(std::move(name)), columns_(std::max(1, columns)) {}

void FieldGrid::setColumns(int columns) { setProp(columns_, std::max(1, columns), kPropColumns); }

void FieldGrid::writeProps(PropWriter& out, Props mask) const {
  Container::writeProps(out, mask);
  if (hasProp(mask, kPropColumns)) out.integer("columns", columns_);
}

}  // namespace web
