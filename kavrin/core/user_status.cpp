/*
 * Copies the profile part of a member record and orders records by join time, comparing instead of
 * subtracting so that no difference can overflow.
 */
#include "kavrin/core/user_status.h"

namespace kavrin {

void UserStatus::CopyTo(UserStatus& target) const {
    target.m_user.nickName = m_user.nickName;
    target.m_user.tel = m_user.tel;
    target.m_user.platform = m_user.platform;
    target.SetJoinNum(m_user.joinNum);
}

int UserStatus::CompareTo(const UserStatus& other) const {
    if (m_joinTime < other.m_joinTime) return -1;
    if (m_joinTime > other.m_joinTime) return 1;
    return 0;
}

}  // namespace kavrin
