#pragma once
// Cells of the grid view: a position (row, column, zero-based), a size (rows, columns) and a
// rectangle of cells (its top-left cell and its size).
#include <QMetaType>
#include <utility>

class Utility {
public:
    struct MatrixPos {
        int row = 0;
        int col = 0;

        MatrixPos() = default;
        MatrixPos(int r, int c) : row(r), col(c) {}
        bool operator==(const MatrixPos& other) const { return row == other.row && col == other.col; }
        bool operator!=(const MatrixPos& other) const { return !(*this == other); }
    };

    struct MatrixSize {
        int rows = 0;
        int cols = 0;

        MatrixSize() = default;
        MatrixSize(int r, int c) : rows(r), cols(c) {}
        bool operator==(const MatrixSize& other) const { return rows == other.rows && cols == other.cols; }
        bool operator!=(const MatrixSize& other) const { return !(*this == other); }
    };

    // Rows pos.row to pos.row + size.rows - 1, columns pos.col to pos.col + size.cols - 1.
    struct MatrixRect {
        MatrixPos pos;
        MatrixSize size;

        MatrixRect() = default;
        MatrixRect(int row, int col, int rows, int cols) : pos(row, col), size(rows, cols) {}
        bool contains(const MatrixPos& cell) const
        {
            return cell.row >= pos.row && cell.row < pos.row + size.rows && cell.col >= pos.col &&
                   cell.col < pos.col + size.cols;
        }
    };

    // A cell and its value; runs of them are passed as the first pair and a count.
    typedef std::pair<MatrixPos, bool> PosAndValue;
};

Q_DECLARE_METATYPE(Utility::MatrixPos)
