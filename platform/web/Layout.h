// Layout containers that place controls the way a form designer would: label
// and control pairs in aligned rows and columns. Panels (Controls.h) give the
// toolbars, button rows and group boxes around them.
//
// A FieldGrid lays its children out in reading order, row by row, in
// `columns` pairs of (caption, control): each caption column is as wide as
// its widest caption, each control column takes an equal share of the rest.
// A child with the style class "w-span-row" takes a whole row. The page
// direction mirrors the grid, so in a right-to-left session captions stand at
// the right of their controls.
#pragma once

#include <string>

#include "platform/web/Control.h"

namespace web {

class FieldGrid : public Container {
public:
  explicit FieldGrid(std::string name, int columns = 1);
  const char* typeName() const override { return "fieldgrid"; }

  // Pairs per row, at least 1.
  void setColumns(int columns);
  int columns() const { return columns_; }

protected:
  enum : unsigned { kPropColumns = kContainerNextProp, kFieldGridNextProp };
  void writeProps(PropWriter& out, Props mask) const override;

private:
  int columns_;
};

}  // namespace web
