// Preloaded into a program (LD_PRELOAD) to make one folder behave like a file
// system the machine does not have, driven by its own environment variables:
//
//   FAKEFS_FOLDER=<absolute folder>  the only folder acted on (files under it)
//   FAKEFS_FLOCK=<errno name>        flock on a file there fails so: ENOLCK,
//                                    EOPNOTSUPP, ENOSYS, EINVAL, EBADF, EIO
//                                    or EWOULDBLOCK
//   FAKEFS_MAX_CREATE=<n>            creating a file there fails with EDQUOT
//                                    once n files were made (a broken claim
//                                    that creates without end stays bounded)
//   FAKEFS_ALWAYS_EXISTS=1           an exclusive create there fails with
//                                    EEXIST and an open without O_CREAT with
//                                    ENOENT: no name is ever free
//   FAKEFS_EACCES=<absolute path>    every open of that path fails with EACCES,
//                                    as for a file the user may not read (any
//                                    folder; FAKEFS_FOLDER need not be set)
//   FAKEFS_OWNER_MODES=1             opening an existing file there, or the
//                                    folder itself, fails with EACCES when its
//                                    owner's mode bits deny the access, as for
//                                    a user other than root
//   FAKEFS_NO_TMPFILE=1              an unnamed file there (O_TMPFILE) fails
//                                    with EOPNOTSUPP, as on a file system
//                                    without them
//   FAKEFS_PLANT=<absolute path>     when a file there whose path holds the
//   FAKEFS_PLANT_OVER=<text>         text is renamed, that path is first
//                                    renamed over it, as another process could
//                                    do at that very moment (once: the path is
//                                    gone then)
//
// FAKEFS_FLOCK acts on the folder itself too (a lock taken on the folder).
//
// Everything else goes to the next definition (the C library's).

#undef _FORTIFY_SOURCE
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);
typedef int (*FlockFn)(int, int);
typedef int (*RenameFn)(const char*, const char*);
typedef int (*RenameAtFn)(int, const char*, int, const char*);

static atomic_int g_created;

static const char* folder(void)
{
    const char* f = getenv("FAKEFS_FOLDER");
    return f && f[0] == '/' ? f : NULL;
}

// Under `base`: base itself followed by "/" and at least one more character.
static int isUnder(const char* path, const char* base)
{
    size_t n = strlen(base);
    while (n > 1 && base[n - 1] == '/')
        --n;
    return strncmp(path, base, n) == 0 && path[n] == '/' && path[n + 1] != '\0';
}

// The absolute form of a path given to openat (no "." or ".." resolved).
static int absolutePath(int dirfd, const char* path, char* out, size_t size)
{
    if (path[0] == '/')
        return snprintf(out, size, "%s", path) < (int)size;
    char dir[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(dir, sizeof dir))
            return 0;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t n = readlink(link, dir, sizeof dir - 1);
        if (n < 0)
            return 0;
        dir[n] = '\0';
    }
    return snprintf(out, size, "%s/%s", dir, path) < (int)size;
}

static int inFolder(int dirfd, const char* path)
{
    const char* f = folder();
    char full[PATH_MAX];
    if (!f || !path || !absolutePath(dirfd, path, full, sizeof full))
        return 0;
    if (isUnder(full, f))
        return 1;
    char real[PATH_MAX];
    return realpath(f, real) && isUnder(full, real);
}

static int maxCreate(void)
{
    const char* n = getenv("FAKEFS_MAX_CREATE");
    return n && *n ? atoi(n) : -1;
}

static int flockError(void)
{
    const char* e = getenv("FAKEFS_FLOCK");
    if (!e)
        return 0;
    if (strcmp(e, "ENOLCK") == 0)
        return ENOLCK;
    if (strcmp(e, "EOPNOTSUPP") == 0)
        return EOPNOTSUPP;
    if (strcmp(e, "ENOSYS") == 0)
        return ENOSYS;
    if (strcmp(e, "EINVAL") == 0)
        return EINVAL;
    if (strcmp(e, "EBADF") == 0)
        return EBADF;
    if (strcmp(e, "EIO") == 0)
        return EIO;
    if (strcmp(e, "EWOULDBLOCK") == 0)
        return EWOULDBLOCK;
    return 0;
}

// What an open in the folder does before the real one: 0 to go on, else the
// errno it fails with.
static int refuseOpen(int dirfd, const char* path, int flags, int* counts)
{
    *counts = 0;
    if (!inFolder(dirfd, path))
        return 0;
    const char* always = getenv("FAKEFS_ALWAYS_EXISTS");
    if (always && strcmp(always, "1") == 0) {
        if ((flags & O_CREAT) && (flags & O_EXCL))
            return EEXIST;
        if (!(flags & O_CREAT))
            return ENOENT;
    }
    if (!(flags & O_CREAT))
        return 0;
    struct stat st;
    if (fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return 0; // opens what is there: no creation
    const int max = maxCreate();
    if (max >= 0 && atomic_load(&g_created) >= max)
        return EDQUOT;
    *counts = 1;
    return 0;
}

// An open of the one path FAKEFS_EACCES names, as it was given or from its folder.
static int deniedOpen(int dirfd, const char* path)
{
    const char* denied = getenv("FAKEFS_EACCES");
    char full[PATH_MAX];
    return denied && denied[0] == '/' && path && absolutePath(dirfd, path, full, sizeof full)
        && strcmp(full, denied) == 0;
}

// The folder itself, named by an absolute path.
static int isFolderItself(const char* path)
{
    const char* f = folder();
    if (!f || !path)
        return 0;
    char real[PATH_MAX];
    char given[PATH_MAX];
    return realpath(f, real) && realpath(path, given) && strcmp(real, given) == 0;
}

// FAKEFS_OWNER_MODES: the access an open asks for, checked against the owner's
// mode bits of what the path names, as the kernel does for a user who is not root.
static int deniedByOwnerMode(int dirfd, const char* path, int flags)
{
    const char* modes = getenv("FAKEFS_OWNER_MODES");
    if (!modes || strcmp(modes, "1") != 0 || !path || (flags & O_PATH))
        return 0;
    char full[PATH_MAX];
    if (!inFolder(dirfd, path) && !(absolutePath(dirfd, path, full, sizeof full) && isFolderItself(full)))
        return 0;
    struct stat st;
    if (fstatat(dirfd, path, &st, (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return 0; // nothing there yet: a create
    const int access = flags & O_ACCMODE;
    const int reads = access == O_RDONLY || access == O_RDWR;
    const int writes = access == O_WRONLY || access == O_RDWR || (flags & O_TRUNC);
    return (reads && !(st.st_mode & S_IRUSR)) || (writes && !(st.st_mode & S_IWUSR));
}

static int noTmpFile(int dirfd, const char* path, int flags)
{
    const char* no = getenv("FAKEFS_NO_TMPFILE");
    return no && strcmp(no, "1") == 0 && (flags & O_TMPFILE) == O_TMPFILE && inFolder(dirfd, path);
}

static int openIn(int dirfd, const char* path, int flags, mode_t mode, int at, const char* name)
{
    if (deniedOpen(dirfd, path) || deniedByOwnerMode(dirfd, path, flags)) {
        errno = EACCES;
        return -1;
    }
    if (noTmpFile(dirfd, path, flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int counts = 0;
    const int refused = refuseOpen(dirfd, path, flags, &counts);
    if (refused) {
        errno = refused;
        return -1;
    }
    int fd;
    if (at) {
        OpenAtFn real = (OpenAtFn)dlsym(RTLD_NEXT, name);
        fd = real(dirfd, path, flags, mode);
    } else {
        OpenFn real = (OpenFn)dlsym(RTLD_NEXT, name);
        fd = real(path, flags, mode);
    }
    if (fd >= 0 && counts)
        atomic_fetch_add(&g_created, 1);
    return fd;
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openIn(AT_FDCWD, path, flags, mode, 0, "open");
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openIn(AT_FDCWD, path, flags, mode, 0, "open64");
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openIn(dirfd, path, flags, mode, 1, "openat");
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openIn(dirfd, path, flags, mode, 1, "openat64");
}

// The checked forms a program built with _FORTIFY_SOURCE calls.
int __open_2(const char* path, int flags) { return openIn(AT_FDCWD, path, flags, 0, 0, "open"); }
int __open64_2(const char* path, int flags) { return openIn(AT_FDCWD, path, flags, 0, 0, "open64"); }
int __openat_2(int dirfd, const char* path, int flags) { return openIn(dirfd, path, flags, 0, 1, "openat"); }
int __openat64_2(int dirfd, const char* path, int flags) { return openIn(dirfd, path, flags, 0, 1, "openat64"); }

int flock(int fd, int operation)
{
    const int error = flockError();
    if (error && !(operation & LOCK_UN)) {
        char link[64];
        char path[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, path, sizeof path - 1);
        if (n > 0) {
            path[n] = '\0';
            if (inFolder(AT_FDCWD, path) || isFolderItself(path)) {
                errno = error;
                return -1;
            }
        }
    }
    FlockFn real = (FlockFn)dlsym(RTLD_NEXT, "flock");
    return real(fd, operation);
}

// FAKEFS_PLANT: the planted path goes over the file about to be renamed.
static void plantBeforeRename(int dirfd, const char* from)
{
    const char* plant = getenv("FAKEFS_PLANT");
    const char* over = getenv("FAKEFS_PLANT_OVER");
    if (!plant || plant[0] != '/' || !over || !*over || !from || !inFolder(dirfd, from))
        return;
    char full[PATH_MAX];
    if (!absolutePath(dirfd, from, full, sizeof full) || !strstr(full, over))
        return;
    RenameFn real = (RenameFn)dlsym(RTLD_NEXT, "rename");
    real(plant, full); // fails once the planted path is used up
}

int rename(const char* from, const char* to)
{
    plantBeforeRename(AT_FDCWD, from);
    RenameFn real = (RenameFn)dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    plantBeforeRename(fromDir, from);
    RenameAtFn real = (RenameAtFn)dlsym(RTLD_NEXT, "renameat");
    return real(fromDir, from, toDir, to);
}
