#pragma once

#include <functional>

class PLTaskAuth;

// Has a task's folders authorised before its work and keeps them accessible while it runs.
// In the website edition nothing is asked.
class PLAuthTask {
public:
    using Completion = std::function<void()>;

    PLAuthTask() = delete;

    // Asks the user for each folder the task cannot reach yet, then runs `completion` inside
    // access to the folders, on this thread, before returning. A refused required folder, or
    // every folder refused, means the completion never runs.
    static void authorizationForTask(PLTaskAuth& task, const Completion& completion);
    // Runs `completion` inside access to the task's folders; never asks.
    static void accessingForTask(PLTaskAuth& task, const Completion& completion);
};
