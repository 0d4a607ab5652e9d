// lmfit-shaped front of MINPACK's lmdif: maps the control record onto lmdif's arguments, owns the work
// arrays of one call and fills the status record.
#include "core/diagnostics.h"
#include "reglib/lmmin.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include <cminpack.h>

// Messages indexed by the info code lmmin stores. lmdif's codes 1 to 8 are passed through
// unchanged, so entries 1 to 8 describe them.
const char* const lm_infmsg[] = {
    "improper input parameters",
    "the relative error in the sum of squares is at most ftol",
    "the relative error between last two approximations is at most xtol",
    "both errors are at most ftol and xtol",
    "the residuals are orthogonal to the Jacobian to machine precision (gtol)",
    "the number of calls to the evaluation has reached maxcall*(n_par+1)",
    "ftol is too small: no further reduction in the sum of squares is possible",
    "xtol is too small: no further improvement in the parameters is possible",
    "gtol is too small: the residuals are orthogonal to the Jacobian to machine precision",
    "stopped by the evaluation function",
    "not enough memory",
};

const lm_control_struct lm_control_double = {
    30 * DBL_EPSILON, 30 * DBL_EPSILON, 30 * DBL_EPSILON, 30 * DBL_EPSILON, 100.0, 100, 1, 0,
};

namespace {

// Carries the lmfit-style evaluate function and its data through lmdif's void pointer, and records
// whether that function asked to stop.
struct Trampoline {
    lm_evaluate_fn* evaluate;
    const void* data;
    bool stopped = false;
};

// A negative info from the evaluation becomes a -1 return, which ends lmdif early; the flag lets
// lmmin report this as a user stop.
int evaluate_for_lmdif(void* p, int m, int /*n*/, const double* x, double* fvec, int /*iflag*/) {
    auto* t = static_cast<Trampoline*>(p);
    int32_t info = 0;
    t->evaluate(x, m, t->data, fvec, &info);
    if (info < 0) {
        t->stopped = true;
        return -1;
    }
    return 0;
}

double norm_of(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

}  // namespace

// A null control falls back to lm_control_double. Fewer residuals than parameters, or no
// parameters, give LM_IMPROPER_INPUT after at most one evaluation. Otherwise lmdif runs on work
// arrays owned by this call, with maxcall x (n_par + 1) as its evaluation limit. It uses internal
// scaling when scale_diag is set and a fixed diag of 1 otherwise. A failed allocation gives
// LM_OUT_OF_MEMORY.
void lmmin(int32_t n_par, double* par, int32_t m_dat, const void* data, lm_evaluate_fn* evaluate,
           const lm_control_struct* control, lm_status_struct* status, lm_print_fn* printout) {
    const lm_control_struct& c = control ? *control : lm_control_double;
    status->nfev = 0;
    status->fnorm = 0.0;
    try {
        // Allocated before the input check so that the improper-input path can still evaluate
        // once.
        std::vector<double> fvec(m_dat > 0 ? static_cast<size_t>(m_dat) : 0);
        if (n_par < 1 || m_dat < n_par) {
            // Nothing to fit; report the norm at the given parameters so that callers testing it stay defined.
            if (m_dat > 0 && n_par >= 0) {
                int32_t info = 0;
                evaluate(par, m_dat, data, fvec.data(), &info);
                status->nfev = 1;
                status->fnorm = norm_of(fvec);
            }
            status->info = LM_IMPROPER_INPUT;
            return;
        }
        const size_t n = static_cast<size_t>(n_par), m = static_cast<size_t>(m_dat);
        std::vector<double> fjac(m * n), diag(n, 1.0), qtf(n), wa1(n), wa2(n), wa3(n), wa4(m);
        std::vector<int> ipvt(n);
        Trampoline t{evaluate, data};
        const int mode = c.scale_diag ? 1 : 2;
        int nfev = 0;
        const int maxfev = c.maxcall > 0 ? c.maxcall * (n_par + 1) : 0;
        const int rc = lmdif(evaluate_for_lmdif, &t, m_dat, n_par, par, fvec.data(), c.ftol, c.xtol, c.gtol,
                             maxfev, c.epsilon, diag.data(), mode, c.stepbound, 0, &nfev, fjac.data(), m_dat,
                             ipvt.data(), qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
        status->nfev = nfev;
        status->fnorm = norm_of(fvec);  // lmdif leaves fvec evaluated at the returned parameters
        // A stop takes precedence over lmdif's code, and codes outside 1 to 8 count as improper
        // input.
        if (t.stopped || rc < 0) status->info = LM_USER_STOP;
        else if (rc >= 1 && rc <= 8) status->info = rc;
        else status->info = LM_IMPROPER_INPUT;
        // Prints once, after the fit, and only when printflags is set.
        if (printout && c.printflags) printout(n_par, par, m_dat, data, fvec.data(), c.printflags, -1, 0, nfev);
    } catch (const std::bad_alloc&) {
        status->info = LM_OUT_OF_MEMORY;
    }
}

// Writes the evaluation count, the parameters and the residual norm through diagnostic_out; prints
// nothing when printflags is zero.
void lm_printout_std(int32_t n_par, const double* par, int32_t m_dat, const void* /*data*/, const double* fvec,
                     int32_t printflags, int32_t /*iflag*/, int32_t /*iter*/, int32_t nfev) {
    if (!printflags) return;
    imaging_core::diagnostic_out("lmmin: %d evaluations, parameters", nfev);
    for (int32_t i = 0; i < n_par; ++i) imaging_core::diagnostic_out(" %.7g", par[i]);
    double s = 0.0;
    for (int32_t i = 0; i < m_dat; ++i) s += fvec[i] * fvec[i];
    imaging_core::diagnostic_out(" => norm %.7g\n", std::sqrt(s));
}
