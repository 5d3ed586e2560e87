! The module's helpers on both sides of the boundary: descriptors that
! describe() writes for host arrays must give every element's address by
! base + (i - lower) * stride, and the operator views must put each element of
! a library-laid-out array (contiguous, first index fastest, the library's
! lower bounds) at the index the host expects, or be disassociated.
program views_test
    use, intrinsic :: iso_c_binding, only: c_ptr, c_loc, c_associated, c_null_ptr, c_intptr_t, &
        c_f_pointer, c_int32_t, c_int64_t, c_double, c_float, c_float_complex
    use aceops
    use checks, only: check, finish_checks
    implicit none


    call term_counts()
    call describing_host_arrays()
    call int64_host_arrays()
    call other_orientations()
    call operator_blocks()
    call per_box_parts()
    call plane_wave_tables()

    call finish_checks()

contains

    integer(c_intptr_t) function address(p)
        type(c_ptr), intent(in) :: p
        address = transfer(p, 0_c_intptr_t)
    end function address

    ! The words the library writes for an array it allocates at `at`.
    subroutine as_allocated(base, element_length, flags, dims, at, bytes, lower, upper)
        type(c_ptr), intent(out) :: base
        integer(c_int64_t), intent(out) :: element_length, flags
        type(ArrayDimension), intent(out) :: dims(:)
        type(c_ptr), intent(in) :: at
        integer, intent(in) :: bytes, lower(:), upper(:)
        integer(c_int64_t) :: stride
        integer :: d
        base = at
        element_length = bytes
        flags = int(z'40000005', c_int64_t)
        stride = bytes
        do d = 1, size(dims)
            dims(d)%extent = max(0, upper(d) - lower(d) + 1)
            dims(d)%stride = stride
            dims(d)%lower = lower(d)
            stride = stride * dims(d)%extent
        end do
    end subroutine as_allocated

    ! Element (i) or (i, j) of a host descriptor, read as the library reads
    ! it: an int32 at base + sum (index - lower) * stride.
    integer(c_int32_t) function read_1(d, i)
        type(ArrayDescriptor1), intent(in) :: d
        integer, intent(in) :: i
        read_1 = int32_at(address(d%base) + (i - d%dim(1)%lower) * d%dim(1)%stride)
    end function read_1

    integer(c_int32_t) function read_2(d, i, j)
        type(ArrayDescriptor2), intent(in) :: d
        integer, intent(in) :: i, j
        read_2 = int32_at(address(d%base) + (i - d%dim(1)%lower) * d%dim(1)%stride + &
                          (j - d%dim(2)%lower) * d%dim(2)%stride)
    end function read_2

    integer(c_int32_t) function int32_at(at)
        integer(c_intptr_t), intent(in) :: at
        integer(c_int32_t), pointer :: value
        call c_f_pointer(transfer(at, c_null_ptr), value)
        int32_at = value
    end function int32_at

    subroutine term_counts()
        call check(all(ace_term_count([-1, 0, 1, 2, 4, 15]) == [0, 1, 4, 10, 35, 816]), &
                   'ace_term_count gives (P+1)(P+2)(P+3)/6, 0 below P = 0')
        call check(all(ace_term_count([-1_c_int64_t, 0_c_int64_t, 4_c_int64_t, 15_c_int64_t]) == &
                       [0_c_int64_t, 1_c_int64_t, 35_c_int64_t, 816_c_int64_t]), &
                   'ace_term_count of kind 8 gives the same counts')
    end subroutine term_counts

    ! Bounds from allocatable arrays (without TARGET) and pointers; any other
    ! array with its lower bound given.
    subroutine describing_host_arrays()
        integer(c_int32_t), allocatable :: by_level(:), grid(:, :), never(:)
        integer(c_int32_t), allocatable, target :: stepped(:)
        integer(c_int32_t), target :: fixed(0:3), table(0:3, 5:7)
        integer(c_int32_t), pointer :: every_other(:), rows(:, :), none(:)
        real(c_double), allocatable :: angles(:)
        type(ArrayDescriptor1) :: d1
        type(ArrayDescriptor2) :: d2
        integer :: i, j

        allocate (by_level(-2:4), grid(0:3, 5:7))
        by_level = [(10 * i, i = -2, 4)]
        grid = reshape([(i, i = 1, 12)], [4, 3])
        call describe(d1, by_level)
        call check(d1%element_length == 4 .and. d1%rank == 1 .and. d1%dim(1)%extent == 7 .and. &
                   d1%dim(1)%lower == -2 .and. is_allocated(d1), 'describe keeps the lower bound')
        call check(all([(read_1(d1, i) == 10 * i, i = -2, 4)]), 'describe: allocatable vector')
        call describe(d2, grid)
        call check(d2%rank == 2 .and. all(d2%dim%lower == [0, 5]) .and. all(d2%dim%extent == [4, 3]), &
                   'describe: allocatable matrix bounds')
        call check(all([((read_2(d2, i, j) == grid(i, j), i = 0, 3), j = 5, 7)]), 'describe: allocatable matrix')

        allocate (stepped(-2:4))
        stepped = by_level
        every_other => stepped(4:-2:-2)
        call describe(d1, every_other)
        call check(d1%dim(1)%stride == -8 .and. d1%dim(1)%lower == 1 .and. d1%dim(1)%extent == 4, &
                   'describe: reversed section strides back')
        call check(all([(read_1(d1, i) == every_other(i), i = 1, 4)]), 'describe: reversed section')

        ! The trap: a section starts at 1 unless its lower bound is given.
        fixed = [100, 101, 102, 103]
        call describe(d1, fixed, lbound(fixed, 1))
        call check(d1%dim(1)%lower == 0 .and. all([(read_1(d1, i) == 100 + i, i = 0, 3)]), &
                   'describe: an explicit-shape array with its lower bound')
        call describe(d1, fixed(1:3), 1)
        call check(d1%dim(1)%lower == 1 .and. d1%dim(1)%extent == 3 .and. &
                   all([(read_1(d1, i) == 100 + i, i = 1, 3)]), 'describe: a section with its own lower bound')
        call describe(d1, fixed(1:3), 1_c_int64_t)
        call check(d1%dim(1)%lower == 1 .and. read_1(d1, 3) == 103, 'describe: a lower bound of kind 8')
        table = reshape([(i, i = 1, 12)], [4, 3])
        call describe(d2, table(1:3:2, :), [1, 5])
        call check(all(d2%dim%stride == [8, 16]) .and. all(d2%dim%lower == [1, 5]), &
                   'describe: matrix section strides and given bounds')
        call check(all([((read_2(d2, i, j) == table(2 * i - 1, j), i = 1, 2), j = 5, 7)]), &
                   'describe: matrix section')
        rows(0:, 0:) => table(1:3:2, :)
        call describe(d2, rows)
        call check(all(d2%dim%lower == [0, 0]) .and. read_2(d2, 1, 2) == table(3, 7), &
                   'describe: a pointer keeps its remapped bounds')

        allocate (angles(3))
        angles = [0.5_c_double, 1.5_c_double, 2.5_c_double]
        call describe(d1, angles)
        call check(d1%element_length == 8 .and. d1%dim(1)%stride == 8 .and. d1%dim(1)%lower == 1, &
                   'describe: real*8 vector')

        deallocate (by_level)
        allocate (by_level(1:0))
        call describe(d1, by_level)
        call check(d1%dim(1)%extent == 0 .and. .not. c_associated(d1%base) .and. .not. is_allocated(d1), &
                   'describe: empty vector')
        nullify (none)
        call describe(d1, never)
        call check(.not. c_associated(d1%base) .and. .not. is_allocated(d1), 'describe: unallocated array')
        call describe(d1, none)
        call check(.not. c_associated(d1%base) .and. .not. is_allocated(d1), 'describe: disassociated pointer')
    end subroutine describing_host_arrays

    ! int64 elements in place: the library's int32 read of each gives its
    ! value, negative ones too.
    subroutine int64_host_arrays()
        integer(c_int64_t), allocatable :: by_level(:), grid(:, :)
        integer(c_int64_t), target :: fixed(6)
        type(ArrayDescriptor1) :: d1
        type(ArrayDescriptor2) :: d2
        integer :: i, j

        allocate (by_level(0:3), grid(2, 0:2))
        by_level = [-2147483647_c_int64_t - 1, -1_c_int64_t, 0_c_int64_t, 2147483647_c_int64_t]
        grid = reshape([(int(i - 3, c_int64_t), i = 1, 6)], [2, 3])
        call describe(d1, by_level)
        call check(d1%element_length == 4 .and. d1%dim(1)%stride == 8 .and. d1%dim(1)%lower == 0, &
                   'describe: int64 vector, as the int32 low halves of its elements')
        call check(all([(read_1(d1, i) == by_level(i), i = 0, 3)]), 'describe: int64 values as the library reads them')
        call describe(d2, grid)
        call check(all([((read_2(d2, i, j) == grid(i, j), i = 1, 2), j = 0, 2)]), 'describe: int64 matrix')
        fixed = [(int(7 * i, c_int64_t), i = 1, 6)]
        call describe(d1, fixed(2::2), 1)
        call check(d1%dim(1)%stride == 16 .and. read_1(d1, 3) == 42, 'describe: int64 section')
    end subroutine int64_host_arrays

    ! Coordinates kept as (axis, row), pairs as (1..2, pair) and a child
    ! table by box alone, described as the records want them.
    subroutine other_orientations()
        integer(c_int32_t), allocatable :: xyz(:, :), first_child(:)
        integer(c_int64_t), allocatable :: pairs(:, :)
        integer(c_int64_t), allocatable, target :: wide(:, :)
        integer(c_int64_t), pointer :: strided(:, :)
        integer(c_int32_t), target :: fixed(3, 0:4)
        type(ArrayDescriptor2) :: d2
        integer :: i, j, l

        allocate (xyz(3, 5), pairs(2, 10:13), first_child(4))
        xyz = reshape([(i, i = 1, 15)], [3, 5])
        pairs = reshape([(int(100 + i, c_int64_t), i = 1, 8)], [2, 4])
        first_child = [2, 10, 18, 26]

        call describe_transposed(d2, xyz)
        call check(all(d2%dim%extent == [5, 3]) .and. all(d2%dim%lower == [1, 1]) .and. &
                   all(d2%dim%stride == [12, 4]), 'describe_transposed: (3, n) as (row, axis)')
        call check(all([((read_2(d2, i, j) == xyz(j, i), i = 1, 5), j = 1, 3)]), &
                   'describe_transposed: box_coordinates(row, axis) is xyz(axis, row)')
        call describe_transposed(d2, pairs)
        call check(all(d2%dim%lower == [10, 1]) .and. &
                   all([((read_2(d2, i, j) == pairs(j, i), i = 10, 13), j = 1, 2)]), &
                   'describe_transposed: pair_boxes(pair, s) is pairs(s, pair), int64')
        ! An int64 pointer to every other row and, backwards, every other
        ! column, remapped to (0:, 7:): described as it lies, int32 ends kept.
        allocate (wide(4, 6))
        wide = reshape([(int(i, c_int64_t), i = 1, 24)], [4, 6])
        wide(1, 6) = -2147483648_c_int64_t
        wide(3, 2) = 2147483647_c_int64_t
        strided(0:, 7:) => wide(1:3:2, 6:1:-2)
        call describe_transposed(d2, strided)
        call check(all(d2%dim%lower == [7, 0]) .and. all(d2%dim%extent == [3, 2]) .and. &
                   all(d2%dim%stride == [-64, 16]) .and. d2%element_length == 4, &
                   'describe_transposed: an int64 pointer keeps its strides and bounds')
        call check(all([((read_2(d2, j, i) == strided(i, j), i = 0, 1), j = 7, 9)]), &
                   'describe_transposed: an int64 pointer read element by element')
        fixed = reshape([(i, i = 1, 15)], [3, 5])
        call describe_transposed(d2, fixed, lbound(fixed))
        call check(all(d2%dim%lower == [0, 1]) .and. read_2(d2, 4, 2) == fixed(2, 4), &
                   'describe_transposed: lower bounds in the array''s own order')

        call describe_children(d2, first_child)
        call check(d2%dim(1)%lower == 1 .and. d2%dim(1)%extent == 4 .and. d2%dim(2)%stride == 0, &
                   'describe_children: by box, stride 0 along the level')
        call check(all([((read_2(d2, i, l) == first_child(i), i = 1, 4), l = -3, 31, 17)]), &
                   'describe_children: (b, l) is first_child(b) at every level')
        call check(d2%dim(2)%lower <= -huge(0_c_int32_t) .and. &
                   d2%dim(2)%lower + d2%dim(2)%extent - 1 >= huge(0_c_int32_t), &
                   'describe_children: the level dimension holds every int32 level')
    end subroutine other_orientations

    subroutine operator_blocks()
        integer, parameter :: n = 2
        type(AceOperators) :: ops, unset
        type(OperatorBlock), target :: translations(3:4), upward(3:3)
        complex(c_float_complex), target :: pairs(n * n * 3), offsets(n * n * 2), shifts(n * n * 8)
        complex(c_float_complex), pointer :: op(:, :, :)
        integer :: i, m, t

        ops%first_level = 3
        ops%last_level = 4
        call as_allocated(ops%translations%base, ops%translations%element_length, &
                          ops%translations%flags, ops%translations%dim, c_loc(translations), 120, [3], [4])
        call as_allocated(translations(4)%op%base, translations(4)%op%element_length, &
                          translations(4)%op%flags, translations(4)%op%dim, c_loc(pairs), 8, [1, 1, 5], [n, n, 7])
        call as_allocated(translations(3)%op%base, translations(3)%op%element_length, &
                          translations(3)%op%flags, translations(3)%op%dim, c_loc(offsets), 8, [1, 1, 1], [n, n, 2])
        call as_allocated(ops%upward_shifts%base, ops%upward_shifts%element_length, &
                          ops%upward_shifts%flags, ops%upward_shifts%dim, c_loc(upward), 120, [3], [3])
        call as_allocated(upward(3)%op%base, upward(3)%op%element_length, &
                          upward(3)%op%flags, upward(3)%op%dim, c_loc(shifts), 8, [1, 1, 0], [n, n, 7])

        op => translation_op(ops, 4)
        call check(associated(op), 'translations(4)%op is mapped')
        if (associated(op)) then
            call check(all(lbound(op) == [1, 1, 5]) .and. all(ubound(op) == [n, n, 7]), &
                       'translations(4)%op keeps the pair numbers as its third index')
            call check(all([(((c_associated(c_loc(op(i, m, t)), c_loc(pairs(i + n * (m - 1) + n * n * (t - 5)))), &
                               i = 1, n), m = 1, n), t = 5, 7)]), 'op(i, m, t): first index fastest')
        end if
        op => translation_op(ops, 3)
        call check(associated(op), 'translations(3)%op is mapped')
        if (associated(op)) call check(c_associated(c_loc(op), c_loc(offsets)), 'translations(3)%op is the level 3 block')
        op => translation_op(ops, 4_c_int64_t)
        call check(associated(op, translation_op(ops, 4)), 'translation_op: a level of kind 8')
        op => upward_shift_op(ops, 3_c_int64_t)
        call check(associated(op, upward_shift_op(ops, 3)), 'upward_shift_op: a level of kind 8')
        op => upward_shift_op(ops, 3)
        call check(associated(op), 'upward_shifts(3)%op is mapped')
        if (associated(op)) call check(all(lbound(op) == [1, 1, 0]) .and. all(ubound(op) == [n, n, 7]), &
                                       'shift blocks run over octants 0..7')

        call check(.not. any([(associated(translation_op(ops, i)), i = 2, 5, 3)]), &
                   'levels outside first_level..last_level give nothing')
        call check(.not. associated(downward_shift_op(ops, 3)), 'an unallocated array gives nothing')
        call check(.not. associated(translation_op(unset, 0)), 'a record never set up gives nothing')

        translations(4)%op%dim(1)%stride = 16
        call check(.not. associated(translation_op(ops, 4)), 'a block the library did not lay out gives nothing')
        ops%translations%element_length = 72
        call check(.not. associated(translation_op(ops, 3)), 'an array of other elements gives nothing')
    end subroutine operator_blocks

    subroutine per_box_parts()
        integer, parameter :: n = 3, directions = 6
        type(AceOperators) :: ops
        type(FmmOperators) :: fmm
        type(LevelTable) :: level
        type(BoxExpansion), target :: outgoing(10:12)
        type(BoxWaves), target :: waves(20:21)
        integer(c_int32_t), target :: has_outgoing(10:12), host_flags(6)
        integer(c_int32_t), pointer :: wave_flags(:), flags(:)
        complex(c_float_complex), target :: terms(n, 3), samples(directions)
        complex(c_float_complex), pointer :: part(:)
        integer :: p

        call as_allocated(ops%outgoing_a%base, ops%outgoing_a%element_length, ops%outgoing_a%flags, &
                          ops%outgoing_a%dim, c_loc(outgoing), 216, [10], [12])
        call as_allocated(ops%has_outgoing_a%base, ops%has_outgoing_a%element_length, &
                          ops%has_outgoing_a%flags, ops%has_outgoing_a%dim, c_loc(has_outgoing), 4, [10], [12])
        has_outgoing = [1, 0, 2]
        ! Box 11 is not flagged: its words look valid but must not be used.
        do p = 10, 12
            call as_allocated(outgoing(p)%part1%base, outgoing(p)%part1%element_length, outgoing(p)%part1%flags, &
                              outgoing(p)%part1%dim, c_loc(terms(1, 1)), 8, [1], [n])
            call as_allocated(outgoing(p)%part2%base, outgoing(p)%part2%element_length, outgoing(p)%part2%flags, &
                              outgoing(p)%part2%dim, c_loc(terms(1, 2)), 8, [1], [n])
            call as_allocated(outgoing(p)%part3%base, outgoing(p)%part3%element_length, outgoing(p)%part3%flags, &
                              outgoing(p)%part3%dim, c_loc(terms(1, 3)), 8, [1], [n])
        end do

        do p = 1, 3
            part => box_part(ops%outgoing_a, ops%has_outgoing_a, 10, p)
            call check(associated(part, terms(:, p)), 'the three parts of a flagged box')
        end do
        part => box_part(ops%outgoing_a, ops%has_outgoing_a, 10, 2)
        call check(all(lbound(part) == 1), 'expansion parts start at term 1')
        call check(.not. associated(box_part(ops%outgoing_a, ops%has_outgoing_a, 11, 1)), 'flag 0: nothing')
        call check(.not. associated(box_part(ops%outgoing_a, ops%has_outgoing_a, 12, 1)), 'flag 2: nothing')
        call check(.not. any([(associated(box_part(ops%outgoing_a, ops%has_outgoing_a, p, 1)), p = 9, 13, 4)]), &
                   'boxes outside the store give nothing')
        call check(.not. any([(associated(box_part(ops%outgoing_a, ops%has_outgoing_a, 10, p)), p = 0, 4, 4)]), &
                   'parts other than 1..3 give nothing')
        call check(.not. associated(box_part(ops%incoming_a, ops%has_incoming_a, 10, 1)), &
                   'an unallocated store gives nothing')
        part => box_part(ops%outgoing_a, ops%has_outgoing_a, 10_c_int64_t, 2)
        call check(associated(part, terms(:, 2)), 'box_part: a box of kind 8')
        part => box_part(ops%outgoing_a, ops%has_outgoing_a, 10, 2_c_int64_t)
        call check(associated(part, terms(:, 2)), 'box_part: a part of kind 8')
        part => box_part(ops%outgoing_a, ops%has_outgoing_a, 10_c_int64_t, 2_c_int64_t)
        call check(associated(part, terms(:, 2)), 'box_part: box and part of kind 8')

        flags => box_flags(ops%has_outgoing_a)
        call check(associated(flags, has_outgoing), 'box_flags is the has_outgoing_a array')
        if (associated(flags)) call check(lbound(flags, 1) == 10 .and. ubound(flags, 1) == 12 .and. &
                                          all(flags == [1, 0, 2]), 'box_flags runs over the store''s boxes')
        call check(.not. associated(box_flags(ops%has_incoming_a)), 'box_flags: an unallocated array gives nothing')

        ! The wave flags are the host's own array, here every other element.
        host_flags = [1, 9, 0, 9, 9, 9]
        wave_flags(20:) => host_flags(1:3:2)
        call describe(level%wave_flag_1, wave_flags)
        call as_allocated(fmm%waves_1%base, fmm%waves_1%element_length, fmm%waves_1%flags, fmm%waves_1%dim, &
                          c_loc(waves), 216, [20], [21])
        do p = 20, 21
            call as_allocated(waves(p)%part3%base, waves(p)%part3%element_length, waves(p)%part3%flags, &
                              waves(p)%part3%dim, c_loc(samples), 8, [-1], [directions - 2])
        end do
        part => box_part(fmm%waves_1, level%wave_flag_1, 20, 3)
        call check(associated(part, samples), 'a wave part of a flagged box')
        if (associated(part)) call check(lbound(part, 1) == -1 .and. ubound(part, 1) == directions - 2, &
                                         'wave parts run over the directions -1..direction count + 2')
        call check(.not. associated(box_part(fmm%waves_1, level%wave_flag_1, 21, 3)), &
                   'wave flags are read through the host descriptor')
        call check(.not. associated(box_flags(level%wave_flag_1)), 'box_flags: a strided host array gives nothing')
    end subroutine per_box_parts

    subroutine plane_wave_tables()
        integer, parameter :: n = 2, m = 4
        type(FmmOperators) :: fmm
        real(c_float), target :: frame(-1:n + 2, 3)
        complex(c_float_complex), target :: to_wave(-1:n + 2, m, 0:7), to_ace(m, -1:n + 2, 0:7)
        real(c_float), pointer :: unit_r(:, :)
        complex(c_float_complex), pointer :: table(:, :, :)

        call as_allocated(fmm%unit_r%base, fmm%unit_r%element_length, fmm%unit_r%flags, fmm%unit_r%dim, &
                          c_loc(frame), 4, [-1, 1], [n + 2, 3])
        call as_allocated(fmm%ace_to_wave%base, fmm%ace_to_wave%element_length, fmm%ace_to_wave%flags, &
                          fmm%ace_to_wave%dim, c_loc(to_wave), 8, [-1, 1, 0], [n + 2, m, 7])
        call as_allocated(fmm%wave_to_ace%base, fmm%wave_to_ace%element_length, fmm%wave_to_ace%flags, &
                          fmm%wave_to_ace%dim, c_loc(to_ace), 8, [1, -1, 0], [m, n + 2, 7])

        unit_r => frame_table(fmm%unit_r)
        call check(associated(unit_r, frame), 'unit_r is the frame table')
        if (associated(unit_r)) call check(all(lbound(unit_r) == [-1, 1]) .and. all(ubound(unit_r) == [n + 2, 3]), &
                                           'frames run over (-1:direction count + 2, 1:3)')
        call check(.not. associated(frame_table(fmm%unit_theta)), 'an unallocated frame gives nothing')

        table => ace_to_wave_table(fmm)
        call check(associated(table, to_wave), 'ace_to_wave is the octant table')
        if (associated(table)) call check(all(lbound(table) == [-1, 1, 0]) .and. &
                                          all(ubound(table) == [n + 2, m, 7]), 'ace_to_wave bounds')
        table => wave_to_ace_table(fmm)
        call check(associated(table, to_ace), 'wave_to_ace is the octant table')
        if (associated(table)) call check(all(lbound(table) == [1, -1, 0]) .and. &
                                          all(ubound(table) == [m, n + 2, 7]), 'wave_to_ace bounds')
    end subroutine plane_wave_tables

end program views_test
