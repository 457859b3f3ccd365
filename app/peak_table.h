#pragma once

#include <QWidget>

class QTableWidget;

namespace mv {

struct TidyResult;

// The peaks of every table of the held result beside the listing: table, peak, index, the exact
// centroid m/z, FA and relative intensity, numbers in full. Sorted by any column with a click on
// its head; Ctrl+C (or the context menu) copies the selected rows, or all of them, as TSV with a
// header line.
class PeakTable : public QWidget {
    Q_OBJECT
public:
    explicit PeakTable(QWidget* parent = nullptr);

    // Shows the result's peaks; nothing clears the table.
    void showResult(const TidyResult* result);
    QTableWidget* table() const { return table_; }
    // The selected rows (all rows when none is selected) as TSV, in the order shown.
    QString tsv() const;
    void copy() const;

private:
    QTableWidget* table_;
};

}  // namespace mv
