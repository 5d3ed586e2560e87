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
    integer(c_int32_t), allocatable :: first_box(:), last_box(:), no_pair(:), empty(:)
    integer(c_int32_t), allocatable :: first_child(:, :), last_child(:, :), rows(:), grid(:, :)
    integer :: l, b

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
    case ('int64-matrix-below')
        allocate (pairs(2, 3))
        pairs = 1
        pairs(1, 2) = -2147483649_c_int64_t
        call describe(d2, pairs)
    case ('record-field')
        call set_ace_operators(ops, 2_c_int64_t, 3_c_int64_t, 3000000000_c_int64_t)
    case ('lower-bound-trap')
        ! Levels 0..2 of a uniform octree, its by-level arrays declared (3)
        ! and filled at level + 1: the library reads level l at index l, so
        ! its level 2 holds the boxes of level 1, whose parent is no box of
        ! its level 1. Checked mode (ACEOPS_CHECK=1) says so.
        allocate (first_box(3), last_box(3), no_pair(3), empty(3))
        first_box = [1, 2, 10]
        last_box = [1, 9, 73]
        no_pair = 1
        empty = 0
        allocate (first_child(73, 0:2), last_child(73, 0:2), rows(73), grid(73, 3))
        first_child = 1
        last_child = 0
        do l = 0, 1
            do b = first_box(l + 1), last_box(l + 1)
                first_child(b, l + 1) = last_box(l + 1) + 1 + 8 * (b - first_box(l + 1))
                last_child(b, l + 1) = first_child(b, l + 1) + 7
            end do
        end do
        rows = [(b, b = 1, 73)]
        grid = 0
        geometry%box_edge = 1
        geometry%finest_level = 2
        geometry%near_width = 1
        call describe(geometry%box_coordinates, grid)
        call describe(tree%first_box, first_box)
        call describe(tree%last_box, last_box)
        call describe(tree%first_pair, no_pair)
        call describe(tree%last_pair, empty)
        call describe(tree%first_descendant, first_child)
        call describe(tree%last_descendant, last_child)
        call describe(tree%coordinate_row, rows)
        call describe(tree%first_item_a, rows)
        call describe(tree%last_item_a, rows)
        call describe(tree%first_item_b, rows)
        call describe(tree%last_item_b, rows)
        call describe_transposed(tree%pair_boxes, grid)
        ops%first_level = 1
        ops%last_level = 2
        ops%order = 1
        ops%enabled = 1
        call ACE_ALGORITHM_1(0.63_c_double, geometry, tree, ops, ' ')
    case default
        print '(a)', 'unknown case ' // trim(which)
        error stop 2
    end select
    print '(a)', 'not refused: ' // trim(which)
end program refusals
