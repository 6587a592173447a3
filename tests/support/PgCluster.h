#pragma once
// A throwaway PostgreSQL 15 cluster: initdb into a temporary directory, the server on a Unix socket in that
// directory (no TCP port), stopped by its pid and removed when the object goes. Run as root (as in CI), the
// cluster belongs to the "postgres" system user, since PostgreSQL refuses to run as root.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

class PgCluster {
  public:
    // The programs of Debian's postgresql-15 package; BOXVAULT_PG_BIN names another directory.
    static std::string binDir() {
        const char* dir = std::getenv("BOXVAULT_PG_BIN");
        return dir != nullptr && *dir != '\0' ? dir : "/usr/lib/postgresql/15/bin";
    }

    PgCluster() = default;
    ~PgCluster() { stop(); }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // durable = fsync at each commit as a production server does; otherwise fsync is off (tests).
    bool start(std::string& error, bool durable = false) {
        char tmpl[] = "/tmp/boxvault-pg-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            error = std::string("mkdtemp: ") + strerror(errno);
            return false;
        }
        m_dir = tmpl;
        if (getuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (pw == nullptr) {
                error = "no postgres user (is postgresql-15 installed?)";
                return false;
            }
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
            if (chown(m_dir.c_str(), m_uid, m_gid) != 0) {
                error = std::string("chown: ") + strerror(errno);
                return false;
            }
        }
        const std::string initdb = binDir() + "/initdb";
        if (access(initdb.c_str(), X_OK) != 0) {
            error = initdb + " is missing (install postgresql-15)";
            return false;
        }
        const pid_t init = spawn({initdb, "-D", m_dir + "/data", "-U", "postgres", "-A", "trust", "-E",
                                  "UTF8", "--locale=C", "--no-sync"},
                                 false);
        int status = 0;
        if (init <= 0 || waitpid(init, &status, 0) != init || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            error = "initdb failed: " + readLog();
            return false;
        }
        std::vector<std::string> args = {
            binDir() + "/postgres", "-D", m_dir + "/data", "-k", m_dir, "-c", "listen_addresses=", "-c",
            "max_connections=200", "-c", "shared_buffers=" + std::string(durable ? "512MB" : "32MB"),
            // In the data directory, not in /dev/shm, which containers keep small.
            "-c", "dynamic_shared_memory_type=mmap"};
        if (!durable) {
            for (const char* opt : {"fsync=off", "synchronous_commit=off", "full_page_writes=off"}) {
                args.push_back("-c");
                args.push_back(opt);
            }
        }
        m_pid = spawn(args, true);
        if (m_pid <= 0) {
            error = "cannot start postgres";
            return false;
        }
        const std::string ping = conninfo("postgres");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (PQping(ping.c_str()) != PQPING_OK) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                error = "postgres did not start: " + readLog();
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error = "postgres did not answer within 60 s: " + readLog();
                stop(); // a server still starting is not left behind
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGINT); // fast shutdown
            int status = 0;
            for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
            m_pid = -1;
        }
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
            m_dir.clear();
        }
    }

    // A libpq connection string for a database of the cluster.
    std::string conninfo(const std::string& database) const {
        return "host=" + m_dir + " port=5432 user=postgres dbname=" + database;
    }

    // Runs SQL without parameters in a database of the cluster (test set-up only); false and the error.
    bool exec(const std::string& database, const std::string& sql, std::string& error) const {
        PGconn* conn = PQconnectdb(conninfo(database).c_str());
        bool ok = PQstatus(conn) == CONNECTION_OK;
        if (ok) {
            PGresult* r = PQexec(conn, sql.c_str());
            ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
            PQclear(r);
        }
        if (!ok) {
            error = PQerrorMessage(conn);
        }
        PQfinish(conn);
        return ok;
    }

    bool createDatabase(const std::string& name, std::string& error) const {
        return exec("postgres", "CREATE DATABASE " + name, error);
    }

    const std::string& dir() const { return m_dir; }
    pid_t pid() const { return m_pid; }

  private:
    std::string readLog() const {
        std::string text;
        if (FILE* f = fopen((m_dir + "/log").c_str(), "r")) {
            char buf[4096];
            size_t n = 0;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 16384) {
                text.append(buf, n);
            }
            fclose(f);
        }
        return text;
    }

    // Starts a program as the cluster's owner with its output in the log; a server also goes when the test
    // process dies.
    pid_t spawn(std::vector<std::string> args, bool server) const {
        const std::string log = m_dir + "/log";
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            return -1;
        }
        if (getuid() == 0 && fchown(fd, m_uid, m_gid) != 0) {
            close(fd);
            return -1;
        }
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            const int null = open("/dev/null", O_RDONLY);
            if (null >= 0) {
                dup2(null, STDIN_FILENO);
            }
            if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(m_gid) != 0 || setuid(m_uid) != 0)) {
                _exit(126);
            }
            if (server) {
                prctl(PR_SET_PDEATHSIG, SIGINT);
            }
            if (chdir(m_dir.c_str()) != 0) {
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fd);
        return pid;
    }

    std::string m_dir;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    pid_t m_pid = -1;
};

} // namespace testsupport
