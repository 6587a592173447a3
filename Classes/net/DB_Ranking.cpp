/*
 * Requests a ranking list through QuorrelNetHelper; a failed request returns before the kind is
 * marked loaded.
 */
#include "net/DB_Ranking.h"

#include "net/QuorrelNetHelper.h"

DB_Ranking* DB_Ranking::getInstance() {
    static DB_Ranking s_instance;
    return &s_instance;
}

bool DB_Ranking::LoadRanking(long kind, bool reverse) {
    if (!QuorrelNetHelper::getInstance()->Ranking(kind, reverse)) {
        return false;
    }
    m_lists.SetLoaded(kind);
    return true;
}
