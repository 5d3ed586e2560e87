! A Fortran host built against the installed module: disabled calls change
! nothing and leave no block behind in the stand-in run time.
program fortran_consumer
    use, intrinsic :: iso_c_binding, only: c_double, c_int64_t
    use aceops, only: TreeGeometry, BoxRanges, LevelTable, FmmSettings, AceOperators, &
        FmmOperators, ACE_ALGORITHM_1, ACE_ALGORITHM_3_1, FMM_ACE_ALGORITHM_1, &
        FMM_ACE_ALGORITHM_3, aceops_hostrt_live_blocks, ace_term_count, translation_op, &
        is_allocated
    implicit none
    type(TreeGeometry) :: geometry
    type(BoxRanges) :: tree
    type(LevelTable) :: level
    type(FmmSettings) :: settings
    type(AceOperators) :: ace
    type(FmmOperators) :: fmm
    real(c_double), parameter :: k = 0.63_c_double

    ace%order = 4
    ace%term_count = -7
    settings%enabled = 1
    settings%term_count = ace_term_count(4)

    call ACE_ALGORITHM_1(k, geometry, tree, ace, 'TRELK     ')
    call ACE_ALGORITHM_3_1(tree, ace)
    call FMM_ACE_ALGORITHM_1(k, geometry, tree, level, settings, fmm)
    call FMM_ACE_ALGORITHM_3(tree, level, settings, fmm)

    if (ace%term_count /= -7 .or. settings%term_count /= 35) error stop 'fortran consumer: a disabled call wrote'
    if (associated(translation_op(ace, 0)) .or. is_allocated(fmm%unit_r)) &
        error stop 'fortran consumer: a disabled call allocated'
    if (aceops_hostrt_live_blocks() /= 0_c_int64_t) error stop 'fortran consumer: live blocks remain'
    print '(a)', 'fortran consumer: ok'
end program fortran_consumer
