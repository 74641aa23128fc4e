/*
 * Works out how new lines continue the shown ones and reports the difference as row changes.
 * setLines() keeps the overlap, removes the rows before it and appends the rest. Each change to
 * m_lines sits between its begin and end calls, which attached views rely on.
 */
#include "connection/browse/log_lines_model.h"

#include <algorithm>

namespace logtail {

int overlap(const QStringList& shown, const QStringList& next) {
    // Longest first, so the first match is the answer: A B C against B C D fails at 3 and matches
    // at 2.
    for (qsizetype k = std::min(shown.size(), next.size()); k > 0; --k)
        if (std::equal(shown.end() - k, shown.end(), next.begin()))
            return int(k);
    return 0;
}

}  // namespace logtail

int LogLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant LogLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    if (role == LineRole || role == Qt::DisplayRole)
        return m_lines.at(index.row());
    return {};
}

QHash<int, QByteArray> LogLinesModel::roleNames() const {
    return {{LineRole, QByteArrayLiteral("line")}};
}

void LogLinesModel::setLines(const QStringList& next) {
    if (next == m_lines)
        return;
    const int kept = logtail::overlap(m_lines, next);
    if (kept == 0 && !m_lines.isEmpty() && !next.isEmpty()) {
        // Nothing in common (the file was emptied and written anew): a new list.
        beginResetModel();
        m_lines = next;
        endResetModel();
        return;
    }
    // For A B C becoming B C D, `kept` is 2: row 0 is removed, then row 2 inserted. Row bounds are
    // inclusive.
    const int gone = int(m_lines.size()) - kept;
    if (gone > 0) {
        beginRemoveRows({}, 0, gone - 1);
        m_lines.erase(m_lines.begin(), m_lines.begin() + gone);
        endRemoveRows();
    }
    if (next.size() > kept) {
        beginInsertRows({}, kept, int(next.size()) - 1);
        m_lines.append(next.mid(kept));
        endInsertRows();
    }
}
