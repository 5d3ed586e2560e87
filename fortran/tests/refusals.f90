! What the module refuses, one case per run (check_refusals.sh runs them
! all): each must stop with one line and exit status 65 before it returns.
program refusals
    use, intrinsic :: iso_c_binding, only: c_double, c_int32_t, c_int64_t
    use aceops
    implicit none
    character(len=32) :: which
    type(TreeGeometry) :: geometry
    type(BoxRanges) :: tree
    type(AceOperators) :: ops
    type(ArrayDescriptor1) :: d1
    type(ArrayDescriptor2) :: d2
    integer(c_int64_t), allocatable :: by_level(:), pairs(:, :)
    integer(c_int64_t), target :: fixed(4)

    call get_command_argument(1, which)
    select case (which)
    case ('method')
        ! Cut to ten characters this would read as the keyword.
        ops%enabled = 1
        call ACE_ALGORITHM_1(0.63_c_double, geometry, tree, ops, 'TRELK     X')
    case ('int64-vector')
        allocate (by_level(0:3))
        by_level = [1_c_int64_t, 9_c_int64_t, 2147483648_c_int64_t, 3_c_int64_t]
        call describe(d1, by_level)
    case ('int64-section')
        fixed = [1_c_int64_t, 2_c_int64_t, 3_c_int64_t, -2147483649_c_int64_t]
        call describe(d1, fixed(2:4), 5)
    case ('int64-transposed')
        allocate (pairs(2, 10:12))
        pairs = 1
        pairs(2, 11) = huge(0_c_int64_t)
        call describe_transposed(d2, pairs)
    case default
        print '(a)', 'unknown case ' // trim(which)
        error stop 2
    end select
    print '(a)', 'not refused: ' // trim(which)
end program refusals
