! The checks of the Fortran test programs: each failing check prints one
! line naming what failed, and finish_checks ends the program with the
! count, stopping with status 1 when any failed.
module checks
    implicit none
    private
    public :: check, finish_checks

    integer :: count = 0, failures = 0

contains

    subroutine check(ok, what)
        logical, intent(in) :: ok
        character(len=*), intent(in) :: what
        count = count + 1
        if (ok) return
        failures = failures + 1
        print '("FAILED: ", a)', what
    end subroutine check

    subroutine finish_checks()
        print '(i0, " passed, ", i0, " failed")', count - failures, failures
        if (failures > 0) error stop 1
    end subroutine finish_checks

end module checks
