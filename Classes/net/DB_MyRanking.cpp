/*
 * Requests the player's own ranking through QuorrelNetHelper and marks the kind as loaded only
 * after the request succeeds.
 */
#include "net/DB_MyRanking.h"

#include "net/QuorrelNetHelper.h"

DB_MyRanking* DB_MyRanking::getInstance() {
    static DB_MyRanking s_instance;
    return &s_instance;
}

bool DB_MyRanking::LoadRanking(long kind, bool reverse) {
    if (!QuorrelNetHelper::getInstance()->MyRanking(kind, reverse)) {
        return false;
    }
    m_lists.SetLoaded(kind);
    return true;
}
