#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace logtail {

// How many lines at the end of `shown` are the first lines of `next` (the largest such count):
// those rows stay, the ones before them leave and the rest of `next` is appended.
int overlap(const QStringList& shown, const QStringList& next);

}  // namespace logtail

// The lines on display, changed in place: a read that only moved the tail on removes rows at
// the top and appends rows at the bottom, so the view keeps its delegates and its position
// instead of being rebuilt (which blinked and threw a reader back to the top).
class LogLinesModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { LineRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QStringList& lines() const { return m_lines; }
    void setLines(const QStringList& next);

private:
    QStringList m_lines;
};
