! A host compiled with -fdefault-integer-8, as many solver codes are: its
! default integers (8 bytes) go to the module's procedures as they are, and
! its tree, a uniform octree of levels 0..3 kept in default-integer arrays in
! the records' own orientation, is described in place. ACE operators of
! levels 2..3 (level 2 a pair-list level by the method) and FMM-ACE tables
! of level 2 with the AceOperators record as settings, each checked against
! its formula, then both released. The record fields are set from default
! integer variables through the module's set_* procedures, and the tree's
! pairs and offset numbers come from its bookkeeping, so that the host
! compiles with -Wall -Werror: assigning a kind-8 variable to an int32
! field would warn.
program integer8_host
    use, intrinsic :: iso_c_binding, only: c_double, c_float_complex, c_int32_t
    use aceops
    implicit none

    integer, parameter :: finest = 3, boxes = 1 + 8 + 64 + 512, near = 1, order = 2
    integer, parameter :: theta_count = 3, phi_count = 6
    real(c_double), parameter :: k = 0.63_c_double, pi = acos(-1.0_c_double)
    ! Float rounding of entries of modulus about 1 (relative for G).
    real(c_double), parameter :: limit = 1.0e-6_c_double

    integer, allocatable :: first_box(:), last_box(:), first_pair(:), last_pair(:)
    integer, allocatable :: grid(:, :), first_child(:, :), last_child(:, :), pair_boxes(:, :)
    integer, allocatable :: row(:), first_item(:), last_item(:), directions(:), flags(:), no_flags(:)
    real(c_double), allocatable :: theta(:), phi(:)
    type(TreeGeometry) :: geometry
    type(BoxRanges) :: tree
    type(AceOperators) :: ops
    type(LevelTable) :: level
    type(FmmOperators) :: fmm
    real(c_double) :: worst
    ! The host's configuration, in its own integers.
    integer :: first_level = 2, fmm_level = 2, root_level = -10

    if (storage_size(finest) /= 64) error stop 'integer8 host: not compiled with -fdefault-integer-8'
    call build_tree()
    call set_ace_operators(ops, first_level, finest, order)
    ops%enabled = 1
    call ACE_ALGORITHM_1(k, geometry, tree, ops, 'TRELK')
    if (ops%term_count /= ace_term_count(order)) error stop 'integer8 host: term count'
    worst = max(pair_list_level(), offset_level())
    call stores()

    call build_level()
    call FMM_ACE_ALGORITHM_1(k, geometry, tree, level, ops, fmm)
    worst = max(worst, plane_waves())
    call FMM_ACE_ALGORITHM_3(tree, level, ops, fmm)
    call ACE_ALGORITHM_3_1(tree, ops)

    if (aceops_hostrt_live_blocks() /= 0) error stop 'integer8 host: blocks left after release'
    if (worst > limit) then
        print '(a, es9.2)', 'integer8 host: an entry is off its formula by ', worst
        error stop 1
    end if
    print '(a, es9.2, a)', 'integer8 host: ok (entries within ', worst, ' of their formulas)'

contains

    ! Boxes level by level, children in octant order; the pairs of levels
    ! 2..3: children of near neighbours that are not near neighbours.
    subroutine build_tree()
        integer :: l, b, c, o, a, n
        allocate (first_box(0:finest), last_box(0:finest), first_pair(0:finest), last_pair(0:finest))
        allocate (grid(boxes, 3), first_child(boxes, 0:finest), last_child(boxes, 0:finest))
        allocate (row(boxes), first_item(boxes), last_item(boxes), pair_boxes(200000, 2))
        first_box(0) = 1
        last_box(0) = 1
        grid(1, :) = 0
        first_child = 0
        last_child = -1
        b = 1
        do l = 1, finest
            first_box(l) = b + 1
            do c = first_box(l - 1), last_box(l - 1)
                first_child(c, l) = b + 1
                do o = 0, 7
                    b = b + 1
                    grid(b, :) = [(2 * grid(c, a) + ibits(o, a - 1, 1), a = 1, 3)]
                end do
                last_child(c, l) = b
            end do
            last_box(l) = b
        end do
        n = 0
        first_pair = 1
        last_pair = 0
        do l = 2, finest
            first_pair(l) = n + 1
            do b = first_box(l), last_box(l)
                do c = first_box(l), last_box(l)
                    if (.not. ace_is_pair(grid(b, :), grid(c, :), near)) cycle
                    n = n + 1
                    pair_boxes(n, :) = [b, c]
                end do
            end do
            last_pair(l) = n
        end do
        ! One item of each kind in every finest box, none above.
        do b = 1, boxes
            row(b) = b
            first_item(b) = b
            last_item(b) = merge(b, b - 1, b >= first_box(finest))
        end do

        call set_tree_geometry(geometry, 1.0_c_double, finest, near)
        call describe(geometry%box_coordinates, grid)
        call set_root_level(tree, root_level) ! only the method makes level 2 a pair-list level
        call describe(tree%first_box, first_box)
        call describe(tree%last_box, last_box)
        call describe(tree%first_descendant, first_child)
        call describe(tree%last_descendant, last_child)
        call describe(tree%coordinate_row, row)
        call describe(tree%first_item_a, first_item)
        call describe(tree%last_item_a, last_item)
        call describe(tree%first_item_b, first_item)
        call describe(tree%last_item_b, last_item)
        ! The listed pairs only: a section, so with its lower bound.
        call describe(tree%pair_boxes, pair_boxes(1:n, :), [1, 1])
        call describe(tree%first_pair, first_pair)
        call describe(tree%last_pair, last_pair)
    end subroutine build_tree

    ! G and its gradient at R: op(1, 1) = G, op(1, m) = dG/dR_a for the
    ! terms m = 2, 3, 4 = (0,0,1), (0,1,0), (1,0,0), whose weight is 1.
    real(c_double) function off_formula(op, r) result(off)
        complex(c_float_complex), intent(in) :: op(:, :)
        real(c_double), intent(in) :: r(3)
        complex(c_double) :: g, expected(4)
        real(c_double) :: d
        d = norm2(r)
        g = exp(cmplx(0, -k * d, c_double)) / (4 * pi * d)
        expected = [g, g * cmplx(-1 / d, -k, c_double) * [r(3), r(2), r(1)] / d]
        off = maxval(abs(cmplx(op(1, 1:4), kind=c_double) - expected)) / abs(g)
    end function off_formula

    ! Level 2 by the method: one slice per listed pair, at its pair number.
    real(c_double) function pair_list_level() result(off)
        complex(c_float_complex), pointer :: op(:, :, :)
        integer :: l, t
        l = 2
        op => translation_op(ops, l)
        if (.not. associated(op)) error stop 'integer8 host: translations(2) is missing'
        if (lbound(op, 3) /= first_pair(l) .or. ubound(op, 3) /= last_pair(l)) &
            error stop 'integer8 host: translations(2) is not indexed by the pairs of level 2'
        off = 0
        do t = first_pair(l), last_pair(l)
            off = max(off, off_formula(op(:, :, t), 2.0_c_double * (grid(pair_boxes(t, 1), :) - &
                                                                    grid(pair_boxes(t, 2), :))))
        end do
    end function pair_list_level

    ! Level 3 by offsets: 157 is (-3, 0, 0), 159 is (2, 0, 0), 74 is (0, 0, -2).
    real(c_double) function offset_level() result(off)
        complex(c_float_complex), pointer :: op(:, :, :)
        integer, parameter :: offsets(3, 3) = reshape([-3, 0, 0, 2, 0, 0, 0, 0, -2], [3, 3])
        integer :: i
        op => translation_op(ops, finest)
        if (.not. associated(op)) error stop 'integer8 host: translations(3) is missing'
        if (lbound(op, 3) /= 1 .or. ubound(op, 3) /= ace_offset_count(near)) &
            error stop 'integer8 host: translations(3) is not indexed by the 316 offsets'
        if (any([(ace_offset_number(offsets(:, i), near), i = 1, 3)] /= [157, 159, 74])) &
            error stop 'integer8 host: offset numbers'
        off = 0
        do i = 1, 3
            off = max(off, off_formula(op(:, :, ace_offset_number(offsets(:, i), near)), &
                                       real(offsets(:, i), c_double)))
        end do
    end function offset_level

    ! Outgoing stores exactly in the boxes with items (the finest), each
    ! term count zeros, reached with default-integer box numbers.
    subroutine stores()
        integer(c_int32_t), pointer :: has(:)
        complex(c_float_complex), pointer :: part(:)
        integer :: b
        has => box_flags(ops%has_outgoing_a)
        if (.not. associated(has)) error stop 'integer8 host: has_outgoing_a is missing'
        if (lbound(has, 1) /= first_box(2) .or. ubound(has, 1) /= last_box(finest)) &
            error stop 'integer8 host: has_outgoing_a is not over the boxes of levels 2..3'
        do b = first_box(2), last_box(finest)
            part => box_part(ops%outgoing_a, ops%has_outgoing_a, b, 1)
            if (has(b) /= merge(1, 0, b >= first_box(finest)) .or. (associated(part) .neqv. has(b) == 1)) &
                error stop 'integer8 host: outgoing_a against the item ranges'
            if (.not. associated(part)) cycle
            if (size(part) /= ace_term_count(order) .or. maxval(abs(part)) > 0) &
                error stop 'integer8 host: an outgoing_a part is not term count zeros'
        end do
    end subroutine stores

    subroutine build_level()
        integer :: i
        allocate (theta(theta_count), phi(phi_count), directions(0:finest), flags(boxes), no_flags(boxes))
        theta = [(pi * (i - 0.5_c_double) / theta_count, i = 1, theta_count)]
        phi = [(2 * pi * (i - 1) / phi_count, i = 1, phi_count)]
        directions = 0
        directions(2) = theta_count * phi_count
        flags = 1
        no_flags = 0
        call set_level_table(level, fmm_level, theta_count, phi_count)
        level%enabled = 1
        call describe(level%theta, theta)
        call describe(level%phi, phi)
        call describe(level%direction_count, directions)
        call describe(level%wave_flag_1, flags)
        call describe(level%wave_flag_2, no_flags)
        call describe(level%wave_flag_3, no_flags)
        call describe(level%wave_flag_4, no_flags)
    end subroutine build_level

    ! At the north pole (direction -1, k^ = +z) the child offset of octant o
    ! gives s = (o_z - 1/2) h, h = 1 at level 2: ace_to_wave(-1, 1, o) =
    ! exp(+jks), and the term (0,0,1) at position 2 adds (-j) k.
    real(c_double) function plane_waves() result(off)
        complex(c_float_complex), pointer :: table(:, :, :)
        complex(c_double) :: wave
        integer :: o
        table => ace_to_wave_table(fmm)
        if (.not. associated(table)) error stop 'integer8 host: ace_to_wave is missing'
        if (any(lbound(table) /= [-1, 1, 0]) .or. &
            any(ubound(table) /= [theta_count * phi_count + 2, ace_term_count(order), 7])) &
            error stop 'integer8 host: ace_to_wave has wrong bounds'
        off = 0
        do o = 0, 7
            wave = exp(cmplx(0, k * (ibits(o, 2, 1) - 0.5_c_double), c_double))
            off = max(off, abs(table(-1, 1, o) - wave), abs(table(-1, 2, o) - cmplx(0, -k, c_double) * wave))
        end do
    end function plane_waves

end program integer8_host
