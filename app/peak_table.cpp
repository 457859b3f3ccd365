/*
 * Lists the peaks of each table of a tidy result in a sortable, read-only table, and copies rows
 * as tab-separated text. Each numeric cell holds three things: the number used for sorting, the
 * formatted text shown, and a fuller text used when copying. Text cells copy exactly what they
 * show. showResult refills the whole table from a result, and tsv and copy read back whatever rows
 * the table currently holds, in their sorted order.
 */
#include "app/peak_table.h"

#include "base/textfmt.h"
#include "tidy/tidy.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace mv {

namespace {

// The order matches the header labels and the TSV header line. kColumns is the count, six.
enum Column { kTable, kPeak, kIndex, kCentroid, kFA, kRelInt, kColumns };

// Sorts by the number behind the text shown; an empty cell (no centroid) sorts first.
class NumberItem : public QTableWidgetItem {
public:
    // UserRole holds the sort value and UserRole + 1 the copied text; tsv reads only the latter.
    NumberItem(double value, const QString& shown, const QString& full) : QTableWidgetItem(shown) {
        setData(Qt::UserRole, value);
        setData(Qt::UserRole + 1, full);
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // A NaN value sorts before every number and equal to another NaN. For example, NaN < 3 is
    // true, 3 < NaN is false, and NaN < NaN is false.
    bool operator<(const QTableWidgetItem& other) const override {
        const double a = data(Qt::UserRole).toDouble();
        const double b = other.data(Qt::UserRole).toDouble();
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && !std::isnan(b);
        return a < b;
    }
};

QTableWidgetItem* textItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole + 1, text);
    return item;
}

// A NaN value gives an empty cell, both shown and copied. Otherwise the cell shows the fixed-digit
// text it is given and copies roundTripText's text.
QTableWidgetItem* numberItem(double value, const std::string& shown) {
    if (std::isnan(value)) return new NumberItem(value, QString(), QString());
    return new NumberItem(value, QString::fromStdString(shown), QString::fromStdString(roundTripText(value)));
}

}  // namespace

PeakTable::PeakTable(QWidget* parent) : QWidget(parent), table_(new QTableWidget(0, kColumns, this)) {
    setObjectName(QStringLiteral("peakTable"));
    table_->setObjectName(QStringLiteral("peakTableView"));
    table_->setHorizontalHeaderLabels({QStringLiteral("table"), QStringLiteral("peak"), QStringLiteral("index"),
                                       QStringLiteral("centroid m/z"), QStringLiteral("FA"),
                                       QStringLiteral("rel. int. %")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->hide();
    table_->setSortingEnabled(true);
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyAction = new QAction(QStringLiteral("&Copy as TSV"), table_);
    copyAction->setShortcut(QKeySequence::Copy);
    // The shortcut applies only while the table itself has focus.
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    connect(copyAction, &QAction::triggered, this, [this] { copy(); });
    table_->addAction(copyAction);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
}

void PeakTable::showResult(const TidyResult* result) {
    // Sorting is off while filling. With it on, each setItem could move rows mid-fill, and later
    // cells of a row would land in another row.
    table_->setSortingEnabled(false);
    table_->clearContents();
    table_->setRowCount(0);
    // A null result leaves the table empty.
    if (result) {
        int rows = 0;
        for (const TidyPeakTable& t : result->tables) rows += static_cast<int>(t.peaks.size());
        table_->setRowCount(rows);
        int row = 0;
        for (const TidyPeakTable& t : result->tables) {
            for (const TidyPeak& p : t.peaks) {
                table_->setItem(row, kTable, textItem(QString::fromStdString(t.name)));
                table_->setItem(row, kPeak, textItem(QString::fromStdString(p.peak)));
                table_->setItem(row, kIndex, numberItem(p.index, std::to_string(p.index)));
                table_->setItem(row, kCentroid, numberItem(p.centroidMz, formatC("%.6f", p.centroidMz)));
                table_->setItem(row, kFA, numberItem(p.fa, formatC("%.6e", p.fa)));
                table_->setItem(row, kRelInt, numberItem(p.relInt, formatC("%.4f", p.relInt)));
                ++row;
            }
        }
    }
    table_->setSortingEnabled(true);
    table_->resizeColumnsToContents();
}

QString PeakTable::tsv() const {
    std::set<int> rows;
    // A std::set removes duplicate row indices and orders them ascending, which is the current
    // display order. For example, selecting rows 4 then 1 writes the header line, then row 1, then
    // row 4.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.insert(index.row());
    if (rows.empty())
        for (int r = 0; r < table_->rowCount(); ++r) rows.insert(r);
    QString text = QStringLiteral("table\tpeak\tindex\tcentroid_mz\tfa\trel_int\n");
    for (int r : rows) {
        QStringList cells;
        for (int c = 0; c < kColumns; ++c) {
            const QTableWidgetItem* item = table_->item(r, c);
            // A missing item becomes an empty field, so each line still has six fields.
            cells << (item ? item->data(Qt::UserRole + 1).toString() : QString());
        }
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void PeakTable::copy() const { QApplication::clipboard()->setText(tsv()); }

}  // namespace mv
