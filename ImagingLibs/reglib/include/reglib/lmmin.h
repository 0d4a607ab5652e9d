// Levenberg-Marquardt least-squares minimiser with lmfit's calling interface, over MINPACK's lmdif.
//
//   lm_control_struct control = lm_control_double;  control.maxcall = 150;
//   lm_status_struct status;
//   lmmin(n_par, par, m_dat, &data, evaluate, &control, &status, lm_printout_std);
//   if (status.fnorm <= 10.0) ...
#pragma once

#include <cstdint>

// Tuning of one minimisation. The minimiser allows maxcall * (n_par + 1) evaluations of the residuals.
struct lm_control_struct {
    double ftol;       // relative error wanted in the sum of squares
    double xtol;       // relative error wanted in the parameters
    double gtol;       // orthogonality wanted between residuals and Jacobian columns
    double epsilon;    // step used for the forward-difference Jacobian
    double stepbound;  // initial bound on the step, as a multiple of the scaled parameter norm
    int32_t maxcall;
    int32_t scale_diag;  // non-zero: scale the parameters by the Jacobian's column norms
    int32_t printflags;  // 0: silent
};

// One message per outcome, indexed by lm_status_struct::info.
extern const char* const lm_infmsg[];

// Outcome of one minimisation.
struct lm_status_struct {
    double fnorm;   // Euclidean norm of the residuals at the returned parameters
    int32_t nfev;   // residual evaluations made
    int32_t info;   // outcome, an index into lm_infmsg

    int32_t outcome() const { return info; }
    const char* message() const { return lm_infmsg[info]; }
};

// Outcomes (lm_status_struct::info).
enum : int32_t {
    LM_IMPROPER_INPUT = 0,    // fewer residuals than parameters, or no parameters: nothing was done
    LM_CONVERGED_F = 1,       // sum of squares within ftol
    LM_CONVERGED_X = 2,       // parameters within xtol
    LM_CONVERGED_FX = 3,      // both
    LM_CONVERGED_G = 4,       // residuals orthogonal to the Jacobian within gtol
    LM_CALL_LIMIT = 5,        // maxcall * (n_par + 1) evaluations spent
    LM_FTOL_TOO_SMALL = 6,
    LM_XTOL_TOO_SMALL = 7,
    LM_GTOL_TOO_SMALL = 8,
    LM_USER_STOP = 9,         // the evaluation set *info negative
    LM_OUT_OF_MEMORY = 10,
};

// Defaults: ftol = xtol = gtol = epsilon = 30 * DBL_EPSILON, stepbound 100, maxcall 100, scale_diag 1,
// printflags 0.
extern const lm_control_struct lm_control_double;

// Residual evaluation: writes m_dat residuals at par into fvec; setting *info negative stops the minimiser.
using lm_evaluate_fn = void(const double* par, int32_t m_dat, const void* data, double* fvec, int32_t* info);

// Progress print-out, called with the final state when control->printflags is non-zero.
using lm_print_fn = void(int32_t n_par, const double* par, int32_t m_dat, const void* data, const double* fvec,
                         int32_t printflags, int32_t iflag, int32_t iter, int32_t nfev);

// Minimises the sum of squares of m_dat residuals over the n_par parameters in par (in and out, owned by the
// caller). With m_dat < n_par or n_par < 1 it returns at once: par untouched, info LM_IMPROPER_INPUT and
// fnorm the norm of the residuals at par (0 when m_dat < 1). printout may be null.
void lmmin(int32_t n_par, double* par, int32_t m_dat, const void* data, lm_evaluate_fn* evaluate,
           const lm_control_struct* control, lm_status_struct* status, lm_print_fn* printout);

// The standard print-out: the parameters and the residual norm on standard output; silent when printflags is 0.
void lm_printout_std(int32_t n_par, const double* par, int32_t m_dat, const void* data, const double* fvec,
                     int32_t printflags, int32_t iflag, int32_t iter, int32_t nfev);
