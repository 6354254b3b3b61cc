// Loaded with LD_PRELOAD into the fault-injection driver only: counts the
// calls that change files and kills the process at the N-th one, or answers
// "no space left" once a budget of written bytes is spent. Counting starts
// when the driver calls velmorand_fallos_armar(), so that its own set-up is
// never cut short.
//
//   VELMORAND_FALLO_EN=N        SIGKILL just before the N-th call (0: never)
//   VELMORAND_FALLO_BYTES=B     writes beyond B bytes fail with ENOSPC
//   VELMORAND_FALLO_LIBRE=B     the file system says B bytes are free
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Until this is set, paso, cabe and achicar do nothing and the wrappers simply forward. It is read
// and written atomically because the wrapped calls can come from several threads.
static int armado;
static long cuenta;
static long limite;
// -1 means no budget at all. 0 is a real budget under which any write of one byte or more fails.
static long long presupuesto = -1;
// Bytes granted by cabe, added before the real call runs, so a write that then fails has still
// used up its share of the budget.
static long long escritos;
static long long libre = -1;

// An unset variable leaves its fault off. Text that is not a number reads as 0, which means no
// kill for the limit but an exhausted budget for the bytes.
void velmorand_fallos_armar(void)
{
    const char* en = getenv("VELMORAND_FALLO_EN");
    const char* bytes = getenv("VELMORAND_FALLO_BYTES");
    limite = en ? atol(en) : 0;
    presupuesto = bytes ? atoll(bytes) : -1;
    const char* disponible = getenv("VELMORAND_FALLO_LIBRE");
    libre = disponible ? atoll(disponible) : -1;
    // Set last, so that a thread that sees the flag also sees the limits stored above it.
    __atomic_store_n(&armado, 1, __ATOMIC_SEQ_CST);
}

long velmorand_fallos_cuenta(void)
{
    // Calls that failed or were refused for lack of space are included, since the wrappers count
    // before doing anything else. With no limit set, a full run gives the range of N worth trying.
    return __atomic_load_n(&cuenta, __ATOMIC_SEQ_CST);
}

// Wrappers must call this before the real function, so that the fatal call leaves no effect. With
// a limit of 3, two counted calls are carried out and the third never happens.
static void paso(void)
{
    if (!__atomic_load_n(&armado, __ATOMIC_SEQ_CST))
        return;
    // The new value comes from the atomic addition itself, so exactly one thread gets n equal to
    // the limit.
    const long n = __atomic_add_fetch(&cuenta, 1, __ATOMIC_SEQ_CST);
    if (limite > 0 && n == limite)
        kill(getpid(), SIGKILL);
}

// How many of `pedidos` bytes may still be written; -1 (ENOSPC) when none.
static long long cabe(long long pedidos)
{
    // Empty requests pass even when the budget is spent, because they need no space.
    if (!__atomic_load_n(&armado, __ATOMIC_SEQ_CST) || presupuesto < 0 || pedidos <= 0)
        return pedidos;
    // Hides the file-level variable of the same name, which holds the free space reported by
    // statfs, not the rest of the budget.
    const long long libre = presupuesto - escritos;
    if (libre <= 0)
    {
        errno = ENOSPC;
        return -1;
    }
    // A request that fits in part is shortened. With a budget of 10, two writes of 6 bytes get 6
    // and then 4, and a third gets ENOSPC.
    const long long dados = pedidos < libre ? pedidos : libre;
    escritos += dados;
    return dados;
}

static int escribe(int flags)
{
    // O_RDONLY is 0, so a plain open for reading matches nothing here. O_CREAT and O_TRUNC count
    // by themselves because they change files even without write access.
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// RTLD_NEXT finds the next definition after this library; calling the function by its own name
// would re-enter the wrapper forever. The pointer is static, so each wrapper looks its function up
// once. It declares `real`, so it must come before any use of it.
#define REAL(tipo, nombre, ...)                                                                              \
    static tipo (*real)(__VA_ARGS__);                                                                        \
    if (!real)                                                                                               \
        real = (tipo(*)(__VA_ARGS__))dlsym(RTLD_NEXT, nombre);

int rename(const char* a, const char* b)
{
    REAL(int, "rename", const char*, const char*);
    paso();
    return real(a, b);
}

int renameat(int da, const char* a, int db, const char* b)
{
    REAL(int, "renameat", int, const char*, int, const char*);
    paso();
    return real(da, a, db, b);
}

int renameat2(int da, const char* a, int db, const char* b, unsigned int f)
{
    REAL(int, "renameat2", int, const char*, int, const char*, unsigned int);
    paso();
    return real(da, a, db, b, f);
}

long syscall(long numero, ...)
{
    REAL(long, "syscall", long, long, long, long, long, long, long);
    va_list args;
    va_start(args, numero);
    // Six is the most arguments a Linux system call takes, and the kernel ignores those a given
    // call does not use.
    long a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg(args, long);
    va_end(args);
    // Calls made by number bypass the named wrappers, so those that change directory entries are
    // recognised here. Other numbers are forwarded uncounted.
    switch (numero)
    {
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_rmdir:
    case SYS_mkdir:
    case SYS_mkdirat:
        paso();
        break;
    default:
        break;
    }
    return real(numero, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int mkdir(const char* r, mode_t m)
{
    REAL(int, "mkdir", const char*, mode_t);
    paso();
    return real(r, m);
}

int mkdirat(int d, const char* r, mode_t m)
{
    REAL(int, "mkdirat", int, const char*, mode_t);
    paso();
    return real(d, r, m);
}

int unlink(const char* r)
{
    REAL(int, "unlink", const char*);
    paso();
    return real(r);
}

int unlinkat(int d, const char* r, int f)
{
    REAL(int, "unlinkat", int, const char*, int);
    paso();
    return real(d, r, f);
}

int rmdir(const char* r)
{
    REAL(int, "rmdir", const char*);
    paso();
    return real(r);
}

// Counted here as one step, because glibc's own unlink or rmdir inside it does not come back
// through the wrappers above.
int remove(const char* r)
{
    REAL(int, "remove", const char*);
    paso();
    return real(r);
}

static mode_t modoDe(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

#define ABRIR(nombre)                                                                                        \
    int nombre(const char* r, int flags, ...)                                                                \
    {                                                                                                        \
        REAL(int, #nombre, const char*, int, mode_t);                                                        \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        const mode_t m = modoDe(flags, args);                                                                \
        va_end(args);                                                                                        \
        if (escribe(flags))                                                                                  \
            paso();                                                                                          \
        return real(r, flags, m);                                                                            \
    }
// glibc exports both names, and code built for 64-bit file offsets may call the second.
ABRIR(open)
ABRIR(open64)

#define ABRIR_EN(nombre)                                                                                     \
    int nombre(int d, const char* r, int flags, ...)                                                         \
    {                                                                                                        \
        REAL(int, #nombre, int, const char*, int, mode_t);                                                   \
        va_list args;                                                                                        \
        va_start(args, flags);                                                                               \
        const mode_t m = modoDe(flags, args);                                                                \
        va_end(args);                                                                                        \
        if (escribe(flags))                                                                                  \
            paso();                                                                                          \
        return real(d, r, flags, m);                                                                         \
    }
ABRIR_EN(openat)
ABRIR_EN(openat64)

int creat(const char* r, mode_t m)
{
    // No flags to check: creat always opens for writing, creating or truncating the file.
    REAL(int, "creat", const char*, mode_t);
    paso();
    return real(r, m);
}

int mkostemp(char* plantilla, int flags)
{
    REAL(int, "mkostemp", char*, int);
    paso();
    return real(plantilla, flags);
}

int mkstemp(char* plantilla)
{
    REAL(int, "mkstemp", char*);
    paso();
    return real(plantilla);
}

// The descriptor is not examined, so output to a pipe or terminal also counts and uses budget. A
// shortened request looks to the caller like an ordinary partial write.
ssize_t write(int fd, const void* b, size_t n)
{
    REAL(ssize_t, "write", int, const void*, size_t);
    paso();
    const long long dados = cabe((long long)n);
    if (dados < 0)
        return -1;
    return real(fd, b, (size_t)dados);
}

ssize_t pwrite(int fd, const void* b, size_t n, off_t o)
{
    REAL(ssize_t, "pwrite", int, const void*, size_t, off_t);
    paso();
    const long long dados = cabe((long long)n);
    if (dados < 0)
        return -1;
    return real(fd, b, (size_t)dados, o);
}

ssize_t pwrite64(int fd, const void* b, size_t n, off_t o)
{
    // Going through pwrite counts and charges the call once; a paso here as well would count it
    // twice.
    return pwrite(fd, b, n, o);
}

ssize_t writev(int fd, const struct iovec* v, int n)
{
    REAL(ssize_t, "writev", int, const struct iovec*, int);
    paso();
    long long total = 0;
    for (int i = 0; i < n; ++i)
        total += (long long)v[i].iov_len;
    if (cabe(total) < 0)
        return -1;
    return real(fd, v, n);
}

// The kernel copies the data without any write call, so the budget has to be applied here too.
// Callers must already accept a result smaller than n.
ssize_t copy_file_range(int de, off_t* od, int a, off_t* oa, size_t n, unsigned int f)
{
    REAL(ssize_t, "copy_file_range", int, off_t*, int, off_t*, size_t, unsigned int);
    paso();
    const long long dados = cabe((long long)n);
    if (dados < 0)
        return -1;
    return real(de, od, a, oa, (size_t)dados, f);
}

// Counted as a step but not charged to the budget, even when it makes the file longer.
int ftruncate(int fd, off_t l)
{
    REAL(int, "ftruncate", int, off_t);
    paso();
    return real(fd, l);
}

int symlink(const char* o, const char* r)
{
    REAL(int, "symlink", const char*, const char*);
    paso();
    return real(o, r);
}

int symlinkat(const char* o, int d, const char* r)
{
    REAL(int, "symlinkat", const char*, int, const char*);
    paso();
    return real(o, d, r);
}

int link(const char* o, const char* r)
{
    REAL(int, "link", const char*, const char*);
    paso();
    return real(o, r);
}

int fchmod(int fd, mode_t m)
{
    REAL(int, "fchmod", int, mode_t);
    paso();
    return real(fd, m);
}

int chmod(const char* r, mode_t m)
{
    REAL(int, "chmod", const char*, mode_t);
    paso();
    return real(r, m);
}

// The figure is fixed and does not shrink as bytes are written; the write budget is separate.
static void achicar(struct statfs* b)
{
    // The block size check prevents a division by zero. The division rounds down: 10000 bytes with
    // blocks of 4096 become 2 blocks, which a caller sees as 8192 bytes.
    if (__atomic_load_n(&armado, __ATOMIC_SEQ_CST) && libre >= 0 && b->f_bsize > 0)
        b->f_bavail = b->f_bfree = (fsblkcnt_t)(libre / b->f_bsize);
}

int statfs(const char* r, struct statfs* b)
{
    REAL(int, "statfs", const char*, struct statfs*);
    const int n = real(r, b);
    // On failure the structure may not have been filled in, so its block size must not be read.
    if (n == 0)
        achicar(b);
    return n;
}

// The same layout on 64-bit systems.
int statfs64(const char* r, struct statfs64* b)
{
    return statfs(r, (struct statfs*)b);
}
