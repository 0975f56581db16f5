#pragma once
// Device grids whose texts are seen whole with the fonts the display draws with: each column at
// least as wide as its label, and the status column (the last) taking the width the grid has
// left, wrapping its texts into rows as tall as they need.
class wxGrid;

// Widens every column whose label would be cut, gives the status column its wrapping renderer
// and, from now on, the rest of the grid's width (at least minStatusWidth), and keeps the rows
// fitted when the grid is resized.
void fitGridTexts(wxGrid* grid, int statusColumn, int minStatusWidth);
// The grid's width in pixels with every column shown, the status column at minStatusWidth: what
// a page needs to show the grid without a horizontal scroll bar.
int gridWidthFor(const wxGrid* grid, int statusColumn, int minStatusWidth);
// After cells were written: each row as tall as its tallest text.
void fitGridRows(wxGrid* grid);
