#pragma once

// Told whether a folder of a scan was granted (true) or refused (false).
class AuthTaskStatus {
public:
    virtual ~AuthTaskStatus() = default;
    virtual void taskAuthed(bool authed) = 0;
};
