/*
 * Wraps a recursive pthread mutex and passes its error numbers on for the caller to judge.
 */
#include "workgroup/MyLock.h"

MyLock::MyLock()
{
    pthread_mutexattr_init(&m_attributes);
    // Must precede pthread_mutex_init, which reads the type from the attributes.
    pthread_mutexattr_settype(&m_attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &m_attributes);
}

MyLock::~MyLock()
{
    pthread_mutex_destroy(&m_mutex);
    pthread_mutexattr_destroy(&m_attributes);
}

int MyLock::lock()
{
    return pthread_mutex_lock(&m_mutex);
}

int MyLock::unlock()
{
    return pthread_mutex_unlock(&m_mutex);
}
